/*
 * Builds the annotation panel and the form that makes or edits one annotation. The panel holds no
 * annotations of its own apart from the one its menu was opened for: user actions go to
 * AnnotationSheetModel, and its two signals come back as refresh() for buttons and error text, and
 * showEntries() for the rows. Mouse and key events on the list pass through eventFilter(), which
 * turns them into hover, menu or jump. The form gathers raw text and leaves the checking to
 * submitAnnotation(), then emits the result or shows the message.
 */
#include "features/practice_screen/annotations/annotation_sheet.h"

#include <chrono>

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "features/practice_screen/annotations/annotation_list.h"
#include "ui/theme/kolvane_theme.h"

namespace {

// The colour goes in as #rrggbb, which carries no alpha, so pass opaque colours. Word wrap lets
// long captions and error messages grow downwards instead of widening the panel.
QLabel *textLine(const QString &text, int size, const QColor &colour, QWidget *parent, bool bold = false) {
  auto *label = new QLabel(text, parent);
  label->setFont(currentKolvaneTheme().font(size, bold ? QFont::DemiBold : QFont::Normal));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
  label->setWordWrap(true);
  return label;
}

// A list whose size hint is the height of its rows, so the panel is as tall as they
// need up to the height it may take; asked again only when that height changes.
class RowsHighList : public QListView {
 public:
  using QListView::QListView;
  // Contents 300 high with a frame width of 1 give a hint of 302; with no rows laid out yet the
  // stock hint stands in.
  QSize sizeHint() const override {
    const QSize base = QListView::sizeHint();
    const int rows = contentsSize().height();
    return rows > 0 ? QSize(base.width(), rows + 2 * frameWidth()) : base;
  }

 protected:
  // updateGeometry() makes the parent layout run again, which can resize the list and bring
  // control back here. The comparison ends that cycle once the height is stable.
  void updateGeometries() override {
    QListView::updateGeometries();
    if (contentsSize().height() == hinted_) return;
    hinted_ = contentsSize().height();
    updateGeometry();
  }

 private:
  // Starts at -1, which no contents height equals, so the first pass always announces a hint.
  int hinted_ = -1;
};

}  // namespace

// ---------------------------------------------------------------- panel

AnnotationSheet::AnnotationSheet(AnnotationSheetModel *model, QWidget *parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("annotation-sheet"));
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(8);
  column->addWidget(textLine(QStringLiteral("标注与成员统计"), 18, palette.mainText, this, true));
  column->addWidget(textLine(QStringLiteral("人工确认 · 按原视频时间统计，慢放不改变时长。空成员表示未知，不自动识别人或声音。"), 13,
                             palette.mutedText, this));
  auto *buttons = new QHBoxLayout;
  add_ = new QPushButton(QStringLiteral("添加时间标注"), this);
  add_->setObjectName(QStringLiteral("annotation-add"));
  // std::nullopt asks for a new annotation. The returned task is dropped on purpose in these
  // handlers: a QCoro coroutine starts at once and runs on without its Task object.
  connect(add_, &QPushButton::clicked, this, [this] { model_->edit(std::nullopt); });
  export_ = new QPushButton(QStringLiteral("导出标注 CSV"), this);
  export_->setObjectName(QStringLiteral("annotation-export"));
  export_->setProperty("kind", QStringLiteral("text"));
  connect(export_, &QPushButton::clicked, this, [this] { model_->exportCsv(); });
  done_ = new QPushButton(QStringLiteral("完成"), this);
  done_->setObjectName(QStringLiteral("annotation-done"));
  done_->setProperty("kind", QStringLiteral("text"));
  connect(done_, &QPushButton::clicked, this, &AnnotationSheet::closeRequested);
  buttons->addWidget(add_);
  buttons->addWidget(export_);
  buttons->addStretch(1);
  buttons->addWidget(done_);
  column->addLayout(buttons);
  error_ = textLine({}, 13, palette.error, this);
  error_->setObjectName(QStringLiteral("annotation-error"));
  column->addWidget(error_);

  // The rows are filled from the start but not attached to the list; showEvent() does that, and
  // until then placeStatistics() returns early.
  rows_ = new AnnotationListModel(this);
  cards_ = new AnnotationCardDelegate(this);
  list_ = new RowsHighList(this);
  list_->setObjectName(QStringLiteral("annotation-list"));
  list_->setFrameShape(QFrame::NoFrame);
  // The list area is set apart from the panel in the page's shade.
  list_->viewport()->setBackgroundRole(QPalette::Window);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->verticalScrollBar()->setSingleStep(20);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Lays the rows out again on every resize, since a new width changes how their text wraps and so
  // their heights.
  list_->setResizeMode(QListView::Adjust);
  list_->setWordWrap(true);
  // Without tracking, moves arrive only while a button is held and the hover state would not
  // follow the pointer.
  list_->setMouseTracking(true);
  list_->setItemDelegate(cards_);
  // Both filters are needed: mouse events are delivered to the viewport, key events to the list
  // itself.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  column->addWidget(list_, 1);

  menu_ = new QMenu(this);
  connect(menu_->addAction(QStringLiteral("编辑")), &QAction::triggered, this, [this] {
    if (menuFor_) model_->edit(*menuFor_);
  });
  connect(menu_->addAction(QStringLiteral("删除")), &QAction::triggered, this, [this] {
    if (menuFor_) model_->remove(*menuFor_);
  });

  // The first fill is done by hand below, because the model signals only later changes.
  connect(model_, &AnnotationSheetModel::changed, this, [this] { refresh(); });
  connect(model_, &AnnotationSheetModel::entriesChanged, this, [this] { showEntries(); });
  showEntries();
  refresh();
}

void AnnotationSheet::showEvent(QShowEvent *event) {
  // Rows are measured at the view's width: only once it is shown at its place.
  if (!list_->model()) {
    // Statistics labels can only be placed on a list that has its model, so they follow directly
    // here; showEntries() ran earlier without placing them.
    list_->setModel(rows_);
    placeStatistics();
  }
  QWidget::showEvent(event);
}

void AnnotationSheet::refresh() {
  add_->setEnabled(model_->canAdd());
  export_->setEnabled(model_->canExport());
  done_->setEnabled(model_->canClose());
  error_->setVisible(model_->error().has_value());
  error_->setText(model_->error().value_or(QString()));
  cards_->setMenusEnabled(model_->canEditCards());
  // setMenusEnabled() only stores a flag, so the visible cards need a repaint to show it.
  list_->viewport()->update();
}

void AnnotationSheet::showEntries() {
  rows_->setEntries(model_->entries());
  placeStatistics();
}

// Puts a selectable label over each statistics row that lacks one. It must run after every change
// of the rows, as new rows arrive without a label.
void AnnotationSheet::placeStatistics() {
  if (!list_->model()) return;
  // The statistics stay selectable text; there is one line per member, so few.
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  for (int row = 0; row < rows_->rowCount(); ++row) {
    if (rows_->line(row).kind != AnnotationListModel::Row::statistics) continue;
    const QModelIndex index = rows_->index(row);
    // A label already in place keeps its text, which relies on changed statistics arriving as new
    // rows rather than as new text in an old row.
    if (list_->indexWidget(index)) continue;
    // Created without a parent because setIndexWidget() hands the label to the view, which then
    // owns it.
    QLabel *stat = textLine(rows_->line(row).text, 12, palette.mainText, nullptr);
    stat->setObjectName(QStringLiteral("annotation-statistics"));
    stat->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stat->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list_->setIndexWidget(index, stat);
  }
}

void AnnotationSheet::jumpTo(int row) {
  const std::optional<PracticeAnnotation> annotation = rows_->annotationAt(row);
  if (!annotation || !model_->canJump()) return;
  // The coroutine takes parameters instead of captures: captures live in the lambda object, which
  // is gone after this statement, while parameters are kept in the coroutine's frame. The QPointer
  // turns null if the panel is destroyed during the seek.
  [](QPointer<AnnotationSheet> self, AnnotationSheetModel *model, PracticeAnnotation a) -> QCoro::Task<void> {
    auto jumping = model->jump(a);
    const bool close = co_await jumping;
    if (close && self) emit self->closeRequested();
  }(this, model_, *annotation);
}

void AnnotationSheet::openMenu(int row, QPoint at) {
  // Kept as a copy, so the menu's actions still have their annotation if the rows change while the
  // menu is open. popup() returns at once, and the choice arrives later through the actions'
  // triggered signals.
  menuFor_ = rows_->annotationAt(row);
  if (!menuFor_ || !model_->canEditCards()) return;
  menu_->popup(list_->viewport()->mapToGlobal(at));
}

// Sets the cursor for the whole card but the hover mark only for its menu button; -1 means no
// button is hovered.
void AnnotationSheet::hoverAt(QPoint at) {
  const QModelIndex index = list_->indexAt(at);
  const bool card = index.isValid() && rows_->line(index.row()).kind == AnnotationListModel::Row::card;
  const int menu = card && AnnotationCardDelegate::menuRect(list_->visualRect(index)).contains(at) ? index.row() : -1;
  list_->viewport()->setCursor(card ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (menu == hoveredMenu_) return;
  // Repaints the row left and the row entered: going from row 2 to row 5 updates both, going from
  // 2 to -1 only row 2. The upper bound covers a remembered row that has since disappeared.
  // update() merely schedules painting, so the delegate already has the new row when it paints.
  for (const int row : {hoveredMenu_, menu}) {
    if (row >= 0 && row < rows_->rowCount()) list_->viewport()->update(list_->visualRect(rows_->index(row)));
  }
  hoveredMenu_ = menu;
  cards_->setHoveredMenu(menu);
}

bool AnnotationSheet::eventFilter(QObject *watched, QEvent *event) {
  if (watched == list_->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      hoverAt(static_cast<QMouseEvent *>(event)->position().toPoint());
    } else if (event->type() == QEvent::Leave) {
      // A point outside the viewport hits no row, which clears the hover and restores the arrow.
      hoverAt(QPoint(-1, -1));
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto *mouse = static_cast<QMouseEvent *>(event);
      const QPoint at = mouse->position().toPoint();
      const QModelIndex index = list_->indexAt(at);
      if (mouse->button() == Qt::LeftButton && index.isValid() &&
          rows_->line(index.row()).kind == AnnotationListModel::Row::card) {
        const QRect menu = AnnotationCardDelegate::menuRect(list_->visualRect(index));
        if (menu.contains(at)) {
          openMenu(index.row(), menu.bottomLeft());
        } else {
          jumpTo(index.row());
        }
        // Consumes the release on a card, so the view does not handle it as well; the press has
        // already reached the view.
        return true;
      }
    }
  } else if (watched == list_ && event->type() == QEvent::KeyPress) {
    // The keyboard reaches the card under the list's current row.
    auto *key = static_cast<QKeyEvent *>(event);
    const QModelIndex current = list_->currentIndex();
    if (current.isValid() && rows_->line(current.row()).kind == AnnotationListModel::Row::card) {
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
        jumpTo(current.row());
        return true;
      }
      if (key->key() == Qt::Key_Menu) {
        openMenu(current.row(), AnnotationCardDelegate::menuRect(list_->visualRect(current)).bottomLeft());
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- editor

AnnotationEditor::AnnotationEditor(std::optional<PracticeAnnotation> annotation, std::int64_t positionMs,
                                   std::int64_t durationMs, QString sourceId, QWidget *parent)
    : QWidget(parent), annotation_(std::move(annotation)), durationMs_(durationMs), sourceId_(std::move(sourceId)) {
  setObjectName(QStringLiteral("annotation-editor"));
  setFixedWidth(420);
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  auto *form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(6);
  kind_ = new QComboBox(this);
  kind_->setObjectName(QStringLiteral("annotation-kind"));
  // The enum value travels as item data and submit() casts it back, so the order of the entries
  // carries no meaning.
  for (AnnotationKind kind : annotationKinds()) kind_->addItem(annotationKindLabel(kind), int(kind));
  kind_->setCurrentIndex(kind_->findData(int(annotation_ ? annotation_->kind() : AnnotationKind::note)));
  form->addWidget(kind_);
  // Each call appends a caption and its input to the form, so the order of the calls is the order
  // on screen. That is why the label's check is added between two of them.
  auto field = [&](const QString &caption, const QString &text, const QString &name) {
    form->addWidget(textLine(caption, 12, palette.mutedText, this));
    auto *edit = new QLineEdit(text, this);
    edit->setObjectName(name);
    form->addWidget(edit);
    return edit;
  };
  label_ = field(QStringLiteral("备注 / 段落名称"), annotation_ ? annotation_->label() : QString(), QStringLiteral("annotation-label"));
  labelCheck_ = textLine(kAnnotationLabelRequired, 12, palette.error, this);
  labelCheck_->hide();
  form->addWidget(labelCheck_);
  start_ = field(QStringLiteral("起点（原视频秒数）"), annotationStartText(annotation_, positionMs, durationMs), QStringLiteral("annotation-start"));
  end_ = field(QStringLiteral("终点（备注可等于起点）"), annotationEndText(annotation_, positionMs, durationMs), QStringLiteral("annotation-end"));
  // A hint for on-screen keyboards only; other text can still be typed and reaches submit()
  // unchanged.
  start_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  end_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  members_ = field(QStringLiteral("成员名称，用逗号分隔；未知留空"),
                   annotation_ ? annotation_->members().join(QStringLiteral(",")) : QString(),
                   QStringLiteral("annotation-members"));
  error_ = textLine({}, 12, palette.error, this);
  error_->setObjectName(QStringLiteral("annotation-editor-error"));
  error_->hide();
  form->addWidget(error_);
}

QString AnnotationEditor::title() const { return annotation_ ? QStringLiteral("编辑标注") : QStringLiteral("添加人工标注"); }
// isHidden() reflects the explicit hide() or show, not whether the form itself is on screen, so
// the message can be read before the form is shown.
QString AnnotationEditor::errorText() const { return error_->isHidden() ? QString() : error_->text(); }
QString AnnotationEditor::labelCheckText() const { return labelCheck_->isHidden() ? QString() : labelCheck_->text(); }

void AnnotationEditor::submit() {
  AnnotationEditorInput input;
  input.editing = annotation_;
  input.kind = AnnotationKind(kind_->currentData().toInt());
  input.label = label_->text();
  input.start = start_->text();
  input.end = end_->text();
  input.members = members_->text();
  input.durationMs = durationMs_;
  input.sourceId = sourceId_;
  // Microseconds since the epoch make the id: one second after it would give mark_1000000.
  input.newId = QStringLiteral("mark_") + QString::number(std::chrono::duration_cast<std::chrono::microseconds>(
                                                      std::chrono::system_clock::now().time_since_epoch())
                                                      .count());
  const auto result = submitAnnotation(input);
  if (const auto *made = std::get_if<PracticeAnnotation>(&result)) {
    labelCheck_->hide();
    error_->hide();
    emit submitted(*made);
    return;
  }
  const QString &message = std::get<QString>(result);
  // Exactly one of the two lines shows: the missing label is reported under its own field, any
  // other message at the bottom. error_ receives the text in both cases, but errorText() returns
  // it only while that line is not hidden.
  labelCheck_->setVisible(message == kAnnotationLabelRequired);
  error_->setVisible(message != kAnnotationLabelRequired);
  error_->setText(message);
}
