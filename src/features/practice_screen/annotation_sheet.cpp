/*
 * Builds the annotation panel and the form for one annotation. The panel keeps no entries of its
 * own: each change signal of the model makes refresh rebuild the list from it, and buttons and
 * menus call back into the model. The form collects raw field texts, leaves the checking to
 * submitAnnotation, and either emits the finished annotation or shows the returned message.
 */
#include "features/practice_screen/annotation_sheet.h"

#include <chrono>

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_overlay.h"

namespace {

// The label wraps, so its height depends on the width it gets. Colour goes through the style sheet
// as #rrggbb, which drops any alpha.
QLabel *textLine(const QString &text, int size, const QColor &colour, QWidget *parent, bool bold = false) {
  auto *label = new QLabel(text, parent);
  label->setFont(currentKolvaneTheme().font(size, bold ? QFont::DemiBold : QFont::Normal));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
  label->setWordWrap(true);
  return label;
}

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
  // No annotation is passed here, whereas a card's edit action passes its own.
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
  auto *scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
  auto *inner = new QWidget;
  list_ = new QVBoxLayout(inner);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(6);
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);
  // The signal covers later changes only, so the first fill needs the direct call after it.
  connect(model_, &AnnotationSheetModel::changed, this, [this] { refresh(); });
  refresh();
}

// Rebuilds everything instead of comparing old and new entries, so it can run at any time and any
// number of times. The order of the addWidget calls is the order on screen: cards or the empty
// hint, statistics, closing note, stretch.
void AnnotationSheet::refresh() {
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  add_->setEnabled(model_->canAdd());
  export_->setEnabled(model_->canExport());
  done_->setEnabled(model_->canClose());
  error_->setVisible(model_->error().has_value());
  error_->setText(model_->error().value_or(QString()));
  // Later: a card's button or menu may be the sender of this change.
  while (QLayoutItem *item = list_->takeAt(0)) {
    if (QWidget *w = item->widget()) {
      // Deletion waits for the event loop and the widget stays a child of the list until then, so
      // it is hidden to keep it from showing among the new rows.
      w->hide();
      w->deleteLater();
    }
    // takeAt gives up ownership of the item, and deleting an item does not delete its widget. The
    // trailing stretch is an item without a widget and is freed here as well.
    delete item;
  }
  QWidget *inner = list_->parentWidget();
  if (model_->entries().isEmpty()) {
    list_->addWidget(textLine(QStringLiteral("给难点加备注，或手动记录 C位和演唱区间。不会改动原视频。"), 13, palette.mutedText, inner));
  }
  for (const PracticeAnnotation &a : model_->entries()) {
    auto *card = new QWidget(inner);
    card->setObjectName(QStringLiteral("annotation-card"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The border colour is written with its alpha, unlike the background. The id selector keeps
    // the rule off the card's children.
    card->setStyleSheet(QStringLiteral("#annotation-card { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(palette.surface.name(), palette.hairline.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(card);
    auto *jump = new QPushButton(card);
    jump->setObjectName(QStringLiteral("annotation-jump"));
    jump->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    jump->setCursor(Qt::PointingHandCursor);
    auto *lines = new QVBoxLayout(jump);
    lines->setContentsMargins(8, 6, 8, 6);
    lines->setSpacing(2);
    QLabel *cardTitle = textLine(annotationCardTitle(a), 14, palette.mainText, jump, true);
    QLabel *cardSubtitle = textLine(annotationCardSubtitle(a), 12, palette.mutedText, jump);
    for (QLabel *l : {cardTitle, cardSubtitle}) {
      // The labels lie on top of the button and would otherwise take the clicks meant for it.
      l->setAttribute(Qt::WA_TransparentForMouseEvents);
      lines->addWidget(l);
    }
    // A push button's size hint comes from its own text and icon, not from a layout placed in it,
    // so without this the two lines could be squeezed.
    jump->setMinimumHeight(lines->sizeHint().height());
    jump->setEnabled(model_->canJump());
    // The annotation is captured by value, since the loop's reference does not outlive this
    // function and the model's list may change before the click.
    connect(jump, &QPushButton::clicked, this, [this, a] {
      // The lambda captures nothing and takes its values as parameters: those are copied into the
      // coroutine's frame, while captures would vanish with the temporary lambda at the first
      // suspension. The sheet may be destroyed during the wait, hence the QPointer and the check
      // after it.
      [](QPointer<AnnotationSheet> self, AnnotationSheetModel *model, PracticeAnnotation annotation) -> QCoro::Task<void> {
        auto jumping = model->jump(annotation);
        const bool close = co_await jumping;
        if (close && self) emit self->closeRequested();
      }(this, model_, a);
    });
    row->addWidget(jump, 1);
    auto *menuButton = new QToolButton(card);
    menuButton->setObjectName(QStringLiteral("annotation-menu"));
    menuButton->setIcon(koGlyphIcon(KoGlyph::MoreHorizontal, 18, palette.mutedText));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
    menuButton->setEnabled(model_->canEditCards());
    // setMenu does not take ownership, so the button is made the parent and the menu goes away
    // with its card.
    auto *menu = new QMenu(menuButton);
    connect(menu->addAction(QStringLiteral("编辑")), &QAction::triggered, this, [this, a] { model_->edit(a); });
    connect(menu->addAction(QStringLiteral("删除")), &QAction::triggered, this, [this, a] { model_->remove(a); });
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    list_->addWidget(card);
  }
  // The map is ordered by name, so the member lines come in a stable order whatever the order of
  // the entries.
  const std::map<QString, MemberTimes> stats = memberStatistics(model_->entries());
  if (!stats.empty()) {
    list_->addWidget(textLine(QStringLiteral("成员统计（各类别内部去重；双C/合唱可多人同时计时）"), 14, palette.mainText, inner, true));
    for (const auto &[name, times] : stats) {
      QLabel *stat = textLine(memberStatisticsLine(name, times), 12, palette.mainText, inner);
      stat->setObjectName(QStringLiteral("annotation-statistics"));
      stat->setTextInteractionFlags(Qt::TextSelectableByMouse);
      list_->addWidget(stat);
    }
  }
  list_->addWidget(textLine(QStringLiteral("点记录可定位原视频。不同标注可重叠；未知区间不自动分配给任何成员。"), 12, palette.mutedText, inner));
  // Takes up the spare height so that a short list stays at the top; it has to be added last.
  list_->addStretch(1);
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
  // The enum value travels as item data, and submit reads it back from there, so the order of the
  // kinds can change without altering what is stored.
  for (AnnotationKind kind : annotationKinds()) kind_->addItem(annotationKindLabel(kind), int(kind));
  kind_->setCurrentIndex(kind_->findData(int(annotation_ ? annotation_->kind() : AnnotationKind::note)));
  form->addWidget(kind_);
  // Appends a caption and its line edit to the form, so the order of the calls is the order on
  // screen. That is why the label's check line is added between two calls.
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
  // For an existing annotation this text is rounded to hundredths: 12345 ms shows as 12.35.
  // submitAnnotation recognises the untouched text and keeps the exact value.
  start_ = field(QStringLiteral("起点（原视频秒数）"), annotationStartText(annotation_, positionMs, durationMs), QStringLiteral("annotation-start"));
  end_ = field(QStringLiteral("终点（备注可等于起点）"), annotationEndText(annotation_, positionMs, durationMs), QStringLiteral("annotation-end"));
  // The hints only steer an on-screen keyboard and reject nothing; other text can still be typed
  // and is checked on submit.
  start_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  end_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // Joined with a comma, one of the separators splitAnnotationMembers splits at.
  members_ = field(QStringLiteral("成员名称，用逗号分隔；未知留空"),
                   annotation_ ? annotation_->members().join(QStringLiteral(",")) : QString(),
                   QStringLiteral("annotation-members"));
  error_ = textLine({}, 12, palette.error, this);
  error_->setObjectName(QStringLiteral("annotation-editor-error"));
  error_->hide();
  form->addWidget(error_);
}

QString AnnotationEditor::title() const { return annotation_ ? QStringLiteral("编辑标注") : QStringLiteral("添加人工标注"); }
// isHidden reflects the label's own state, whereas isVisible would also be false while the editor
// itself is not on screen.
QString AnnotationEditor::errorText() const { return error_->isHidden() ? QString() : error_->text(); }
QString AnnotationEditor::labelCheckText() const { return labelCheck_->isHidden() ? QString() : labelCheck_->text(); }

// Passes the field texts on unparsed. On failure the form keeps its contents, so the user can
// correct them and submit again.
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
  // Built on each submit but used only for a new annotation; an edited one keeps its id.
  input.newId = QStringLiteral("mark_") + QString::number(std::chrono::duration_cast<std::chrono::microseconds>(
                                                      std::chrono::system_clock::now().time_since_epoch())
                                                      .count());
  const auto result = submitAnnotation(input);
  if (const auto *made = std::get_if<PracticeAnnotation>(&result)) {
    labelCheck_->hide();
    error_->hide();
    // Comes after the last access to the fields, as a receiver may close the editor.
    emit submitted(*made);
    return;
  }
  const QString &message = std::get<QString>(result);
  // Exactly one of the two lines is shown. error_ receives the text in both cases, but errorText
  // returns nothing while it is hidden.
  labelCheck_->setVisible(message == kAnnotationLabelRequired);
  error_->setVisible(message != kAnnotationLabelRequired);
  error_->setText(message);
}
