/*
 * Builds two practice panels from values they hold themselves and reports back through signals or
 * a callback. The plan panel copies its sections and choices, lets each control write straight
 * into those choices, and derives a plan from them again when a section is toggled and when start
 * is pressed. The matrix draws its grid from its own pack; a tapped cell hands section and speed
 * to the callback, and the pack that comes back replaces the old one before the grid is drawn
 * anew. Since that answer may arrive after the panel is gone, a shared flag tells the waiting
 * coroutine whether it may still touch it.
 */
#include "features/practice_screen/training/training_sheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/support/practice_text.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_text_fit.h"

namespace {

// Wraps by default, so a caller that breaks its text itself has to turn wrapping off again. The
// colour is written with its alpha, which keeps translucent palette colours translucent.
QLabel *line(const QString &text, int size, const QColor &colour, QWidget *parent, bool bold = false) {
  auto *label = new QLabel(text, parent);
  label->setFont(currentKolvaneTheme().font(size, bold ? QFont::DemiBold : QFont::Normal));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
  label->setWordWrap(true);
  return label;
}


// One decimal, rounded: 12340 ms becomes "12.3".
QString oneDecimalSeconds(std::int64_t ms) { return QString::number(double(ms) / 1000.0, 'f', 1); }

// "1×", "0.5×", "0.75×", "0.9×".
QString speedHead(double speed) {
  // Whole speeds go through an integer and so print without a decimal point; the others keep up to
  // four significant digits, and 'g' drops trailing zeros.
  if (speed == std::floor(speed)) return QString::number(std::int64_t(speed)) + QStringLiteral("×");
  return QString::number(speed, 'g', 4) + QStringLiteral("×");
}

}  // namespace

// ---------------------------------------------------------------- plan panel

TrainingPlanSheet::TrainingPlanSheet(QList<PracticeSlot> slotList, std::optional<TrainingPlan> stored, QWidget *parent)
    : QWidget(parent), slots_(std::move(slotList)), choices_(TrainingPlanChoices::initial(slots_, stored)) {
  // The order in here matters: each control gets its stored value before its signal is connected,
  // so filling the panel neither writes to choices_ nor reaches refresh() while start_ is still
  // null.
  setObjectName(QStringLiteral("training-plan-sheet"));
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(8);
  column->addWidget(line(QStringLiteral("串段练习"), 18, palette.mainText, this, true));
  column->addWidget(line(QStringLiteral("按下方顺序逐段练。每段重复后进入下一段；随时可结束，不修改原视频。"), 13,
                         palette.mutedText, this));

  auto *scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto *inner = new QWidget;
  auto *rows = new QVBoxLayout(inner);
  rows->setContentsMargins(0, 0, 0, 0);
  // Both bounds are dereferenced unchecked, so the sections passed in must have A and B set, as
  // those from usableTrainingSlots do.
  for (const PracticeSlot &slot : slots_) {
    auto *box = new QCheckBox(slot.name() + QStringLiteral("\n") + oneDecimalSeconds(*slot.aMs()) + QStringLiteral("–") +
                                  oneDecimalSeconds(*slot.bMs()) + QStringLiteral(" 秒"),
                              inner);
    box->setObjectName(QStringLiteral("training-slot-") + slot.id());
    box->setChecked(choices_.selected.count(slot.id()) > 0);
    // The id is captured by value because the handler outlives this loop. The set holds no order;
    // plan() takes the order from slots_, so ticking the third section before the first still
    // trains the first one first.
    connect(box, &QCheckBox::toggled, this, [this, id = slot.id()](bool on) {
      if (on) {
        choices_.selected.insert(id);
      } else {
        choices_.selected.erase(id);
      }
      refresh();
    });
    rows->addWidget(box);
  }

  // Captures the constructor's locals by reference, so it can only be used while the constructor
  // runs and must not be stored or connected to a signal.
  auto choiceRow = [&](const QString &label, QComboBox *combo) {
    auto *row = new QHBoxLayout;
    row->addWidget(line(label, 14, palette.mainText, inner));
    row->addStretch(1);
    row->addWidget(combo);
    rows->addLayout(row);
  };
  auto *repeats = new QComboBox(inner);
  repeats->setObjectName(QStringLiteral("training-repeats"));
  // The count is stored as item data, and the handler reads it from there, so the visible text can
  // change without affecting the value.
  for (int n = 1; n <= 10; ++n) repeats->addItem(QString::number(n) + QStringLiteral(" 次"), n);
  repeats->setCurrentIndex(repeats->findData(choices_.repeats));
  connect(repeats, &QComboBox::currentIndexChanged, this, [this, repeats] { choices_.repeats = repeats->currentData().toInt(); });
  choiceRow(QStringLiteral("每段重复次数"), repeats);

  auto *rest = new QComboBox(inner);
  rest->setObjectName(QStringLiteral("training-rest"));
  // The current rest is always among the choices, so findData finds it: a stored 7 gives 0, 3, 5,
  // 7, 10, 30 and selects index 3.
  for (int n : trainingRestChoices(choices_.restSeconds)) rest->addItem(QString::number(n) + QStringLiteral(" 秒"), n);
  rest->setCurrentIndex(rest->findData(choices_.restSeconds));
  connect(rest, &QComboBox::currentIndexChanged, this, [this, rest] { choices_.restSeconds = rest->currentData().toInt(); });
  choiceRow(QStringLiteral("每遍之间休息"), rest);

  // The 0.05 in this text repeats kTrainingSpeedStep by hand; change both together.
  auto *increase = new QCheckBox(QStringLiteral("每遍提速 0.05×，最多到原速"), inner);
  increase->setObjectName(QStringLiteral("training-increase"));
  increase->setChecked(choices_.increase);
  connect(increase, &QCheckBox::toggled, this, [this](bool on) { choices_.increase = on; });
  rows->addWidget(increase);
  rows->addStretch(1);
  // The scroll area takes ownership of `inner`, which was created without a parent, and its layout
  // has to be in place by now for the content to show.
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);

  auto *actions = new QHBoxLayout;
  actions->addStretch(1);
  auto *cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("training-cancel"));
  cancel->setProperty("kind", QStringLiteral("text"));
  connect(cancel, &QPushButton::clicked, this, &TrainingPlanSheet::cancelled);
  start_ = new QPushButton(QStringLiteral("保存并开始串练"), this);
  start_->setObjectName(QStringLiteral("training-start"));
  connect(start_, &QPushButton::clicked, this, [this] {
    // The plan is derived at the moment of the click, and nothing is emitted when there is none,
    // whatever state the button is in.
    if (const std::optional<TrainingPlan> chosen = plan()) emit accepted(*chosen);
  });
  actions->addWidget(cancel);
  actions->addWidget(start_);
  column->addLayout(actions);
  refresh();
}

// Needs start_ to exist, which is why the constructor calls it last. Repeats, rest and speed
// increase don't call it, as only the ticked sections decide whether there is a plan.
void TrainingPlanSheet::refresh() { start_->setEnabled(plan().has_value()); }

// ---------------------------------------------------------------- progress matrix

const QList<double> &ProgressMatrixSheet::speeds() {
  // The order here is the column order of the matrix, and these same values are used to look up
  // and to change a mark.
  static const QList<double> kSpeeds{0.5, 0.75, 0.9, 1.0};
  return kSpeeds;
}

ProgressMatrixSheet::ProgressMatrixSheet(DancePack pack, PracticeSheets::CycleMark onCycle, QWidget *parent)
    : QWidget(parent), pack_(std::move(pack)), onCycle_(std::move(onCycle)) {
  setObjectName(QStringLiteral("progress-matrix-sheet"));
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(8);
  auto *head = new QHBoxLayout;
  head->addWidget(line(QStringLiteral("练过标记（段 × 速度）"), 18, palette.mainText, this, true), 1);
  auto *close = new QToolButton(this);
  close->setObjectName(QStringLiteral("progress-matrix-close"));
  close->setIcon(koGlyphIcon(KoGlyph::Close, 18, palette.mutedText));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, &ProgressMatrixSheet::closeRequested);
  head->addWidget(close);
  column->addLayout(head);
  column->addWidget(line(QStringLiteral("可选备忘：点格子空→练过→过关。不打分、不上传，只帮你记「这段这倍速练了没」。"), 13,
                         palette.mutedText, this));
  auto *scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto *inner = new QWidget;
  table_ = new QGridLayout(inner);
  table_->setSpacing(4);
  table_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);
  column->addWidget(line(QStringLiteral("图例：灰=未练 · 雾蓝=练过 · 琥珀=过关"), 12, palette.mutedText, this));
  rebuildTable();
}

// Empties the grid and fills it again from pack_, headers included. It runs once from the
// constructor, after table_ is set, and again after each successful cycle().
void ProgressMatrixSheet::rebuildTable() {
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  // Later: the tapped cell is among them and still in its click.
  while (QLayoutItem *item = table_->takeAt(0)) {
    // Hidden at once because deletion waits for the event loop; until then the old widgets would
    // still show among the new ones.
    if (QWidget *w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    // takeAt gives up ownership of the layout item, which is separate from the widget it held.
    delete item;
  }
  QWidget *parent = table_->parentWidget();
  table_->addWidget(line(QStringLiteral("段 \\ 速"), 12, palette.mutedText, parent), 0, 0);
  for (int c = 0; c < speeds().size(); ++c) {
    table_->addWidget(line(speedHead(speeds()[c]), 12, palette.mutedText, parent), 0, c + 1, Qt::AlignCenter);
  }
  QList<std::pair<QString, QString>> rows;
  for (const PracticeSlot &slot : pack_.practiceSlots()) rows.append({slot.id(), slot.name()});
  // A pack without sections still gets one row, whose marks are kept under kWholePackId in place
  // of a section id.
  if (rows.isEmpty()) rows.append({kWholePackId, QStringLiteral("整段")});
  // Grid row 0 and column 0 hold the headings, so cells are shifted by one: the second section at
  // 0.9× has r = 1 and c = 2, sits in row 2, column 3, and is named progress-cell-1-2.
  for (int r = 0; r < rows.size(); ++r) {
    // At most two lines, the second ending in an ellipsis when the name goes on.
    auto *name = line(QString(), 13, palette.mainText, parent);
    name->setObjectName(QStringLiteral("progress-row-%1").arg(r));
    name->setWordWrap(false);
    // Set before the text, so a section name containing markup is shown literally. The accessible
    // name keeps the full name even when the visible one is cut.
    name->setTextFormat(Qt::PlainText);
    name->setText(koFitLines(name->font(), rows[r].second, kPracticeMetrics.trainingRowNameWidth, 2));
    name->setAccessibleName(rows[r].second);
    name->setFixedWidth(kPracticeMetrics.trainingRowNameWidth);
    table_->addWidget(name, r + 1, 0);
    for (int c = 0; c < speeds().size(); ++c) {
      const double speed = speeds()[c];
      const std::int64_t level = pack_.progressLevel(rows[r].first, speed);
      // The look of an unmarked cell; a level other than 1 or 2 keeps this fill and dot.
      QColor fill = palette.pageBackground;
      QString text = QStringLiteral("·");
      if (level == 1) {
        fill = palette.primary;
        fill.setAlphaF(0.28);
        text = QStringLiteral("练");
      } else if (level == 2) {
        fill = palette.secondary;
        fill.setAlphaF(0.35);
        text = QStringLiteral("过");
      }
      auto *cell = new QPushButton(text, parent);
      cell->setObjectName(QStringLiteral("progress-cell-%1-%2").arg(r).arg(c));
      cell->setFixedSize(48, 40);
      cell->setCursor(Qt::PointingHandCursor);
      cell->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; }")
                              .arg(fill.name(QColor::HexArgb), (level != 0 ? palette.mainText : palette.mutedText).name()));
      connect(cell, &QPushButton::clicked, this, [this, id = rows[r].first, speed] { cycle(id, speed); });
      table_->addWidget(cell, r + 1, c + 1);
    }
  }
}

// Runs as a detached coroutine, so the click returns at once. The lambda captures nothing and
// takes its values as parameters, because parameters are copied into the coroutine frame while
// captures would vanish with the lambda at the end of this statement. Without a callback a tap
// does nothing.
void ProgressMatrixSheet::cycle(QString slotId, double speed) {
  if (!onCycle_) return;
  [](ProgressMatrixSheet *self, std::shared_ptr<bool> alive, PracticeSheets::CycleMark onCycle, QString id,
     double s) -> QCoro::Task<void> {
    try {
      // Called inside the try, so a callback that throws right away is handled like one that fails
      // later.
      auto cycling = onCycle(id, s);
      DancePack changed = co_await cycling;
      // The destructor clears this flag. `self` may be dangling after the wait, so nothing of it
      // may be used before this check.
      if (!*alive) co_return;
      self->pack_ = changed;
      self->rebuildTable();
    } catch (const std::exception &e) {
      // The matrix keeps its last pack.
      qWarning().noquote() << "progress matrix:" << e.what();
    }
  }(this, alive_, onCycle_, std::move(slotId), speed);
}
