/*
 * Three sources of tempo, video analysis, tapping and typing, all end in one text field, and
 * saving reads that field alone. The analysis runs as a coroutine that may outlast the sheet, so
 * it holds its own copy of a shared alive flag. Each change to the taps or the analysis state ends
 * in a refresh that rewrites the button texts. The result leaves through signals: a value to save,
 * -1 to clear, or a cancel.
 */
#include "features/practice_screen/beats/bpm_picker_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/rounding.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_guard.h"

BpmPickerSheet::BpmPickerSheet(std::optional<double> initialBpm, PracticeSheets::Analyze onAnalyze,
                               std::function<void(QString)> notify, QWidget *parent)
    : QWidget(parent), onAnalyze_(std::move(onAnalyze)), notify_(std::move(notify)) {
  setObjectName(QStringLiteral("bpm-picker-sheet"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(10);
  auto *title = new QLabel(QStringLiteral("设 BPM（歌速）"), this);
  title->setFont(theme.font(18, QFont::DemiBold));
  column->addWidget(title);
  auto *text = new QLabel(QStringLiteral("听不清 / 点不准：用「分析视频节拍」（抽音频估 BPM，不是换歌）。点拍只适合鼓点很清楚时；点错或漏拍可「重测」。"), this);
  text->setWordWrap(true);
  text->setFont(theme.font(13));
  text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  column->addWidget(text);

  analyze_ = new QPushButton(this);
  analyze_->setObjectName(QStringLiteral("bpm-analyze"));
  // The returned task is dropped here; a QCoro task starts at once and runs on without an owner.
  connect(analyze_, &QPushButton::clicked, this, [this] { runAnalyze(); });
  column->addWidget(analyze_);

  tapArea_ = new QPushButton(this);
  tapArea_->setObjectName(QStringLiteral("bpm-tap-area"));
  tapArea_->setFixedHeight(72);
  tapArea_->setCursor(Qt::PointingHandCursor);
  tapArea_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %3; border: 1px dashed %2; border-radius: 12px; }")
          .arg(theme.palette.pageBackground.name(), theme.palette.lines.name(), theme.palette.mainText.name()));
  // Bound to pressed, not clicked: a click comes only on release, so the time the finger stays
  // down would distort the intervals. The default time argument is read when the press is handled.
  connect(tapArea_, &QPushButton::pressed, this, [this] { koRunGuarded([this] { tapBeat(); }, "tap tempo"); });
  column->addWidget(tapArea_);

  reset_ = new QPushButton(QStringLiteral("重测点拍"), this);
  reset_->setObjectName(QStringLiteral("bpm-reset"));
  reset_->setProperty("kind", QStringLiteral("text"));
  connect(reset_, &QPushButton::clicked, this, [this] { resetTaps(); });
  column->addWidget(reset_, 0, Qt::AlignRight);

  auto *fieldLabel = new QLabel(QStringLiteral("或直接填数字"), this);
  fieldLabel->setFont(theme.font(theme.bodySmall));
  column->addWidget(fieldLabel);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("bpm-field"));
  field_->setPlaceholderText(QStringLiteral("例如 100"));
  field_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  if (initialBpm) {
    // A starting tempo is shown as a whole number, so saving an untouched field gives that number
    // and not the original fraction. If it can't be rounded, the field stays empty.
    if (const auto whole = roundToInt64(*initialBpm)) field_->setText(QString::number(*whole));
  }
  column->addWidget(field_);

  auto *actions = new QHBoxLayout;
  auto *clear = new QPushButton(QStringLiteral("清除"), this);
  clear->setObjectName(QStringLiteral("bpm-clear"));
  clear->setProperty("kind", QStringLiteral("text"));
  // Clearing skips the field check, so it works with any text in the field.
  connect(clear, &QPushButton::clicked, this, [this] { emit chosen(-1.0); });
  auto *cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("bpm-cancel"));
  cancel->setProperty("kind", QStringLiteral("text"));
  connect(cancel, &QPushButton::clicked, this, &BpmPickerSheet::cancelled);
  auto *saveButton = new QPushButton(QStringLiteral("保存"), this);
  saveButton->setObjectName(QStringLiteral("bpm-save"));
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { save(); });
  actions->addWidget(clear);
  actions->addStretch(1);
  actions->addWidget(cancel);
  actions->addWidget(saveButton);
  column->addLayout(actions);
  refresh();
}

QString BpmPickerSheet::tapTitle() const {
  if (!taps_.tempo()) return QStringLiteral("备用：跟着鼓点点这里");
  return QStringLiteral("点拍约 ") + QString::number(roundToInt64(*taps_.tempo()).value_or(0)) + QStringLiteral(" BPM");
}

QString BpmPickerSheet::tapHint() const {
  if (taps_.hint()) return *taps_.hint();
  return QStringLiteral("已点 ") + QString::number(taps_.count()) + QStringLiteral(" 次 · 点错请重测");
}

void BpmPickerSheet::tapBeat(TapTempo::Clock::time_point now) {
  taps_.tap(now);
  // A typed number stays in the field until the taps have a text of their own to offer.
  if (taps_.fieldText()) field_->setText(*taps_.fieldText());
  refresh();
}

void BpmPickerSheet::resetTaps() {
  // The field keeps its text; only the taps start over.
  taps_.reset();
  refresh();
}

QCoro::Task<void> BpmPickerSheet::runAnalyze() {
  if (analyzing_ || !onAnalyze_) co_return;
  // The copy lives in the coroutine frame, so the flag can still be read after the sheet and its
  // members are gone.
  const std::shared_ptr<bool> alive = alive_;
  analyzing_ = true;
  refresh();
  std::optional<double> result;
  try {
    auto analysing = onAnalyze_();
    result = co_await analysing;
  } catch (...) {
  }
  // This must come before any member is touched, because the sheet may have been destroyed during
  // the wait.
  if (!*alive) co_return;
  if (result && *result > 0) {
    field_->setText(QString::number(roundToInt64(*result).value_or(0)));
    taps_.setTempo(*result, QStringLiteral("已用音乐分析填入，可保存或再改数字"));
  }
  analyzing_ = false;
  refresh();
}

void BpmPickerSheet::save() {
  // Text without a valid value emits nothing, so the user gets the notice and can correct the
  // number.
  if (const std::optional<double> value = bpmFieldValue(field_->text())) {
    emit chosen(*value);
    return;
  }
  if (notify_) notify_(QStringLiteral("请先分析视频，或点拍 / 填入有效 BPM"));
}

void BpmPickerSheet::refresh() {
  analyze_->setText(analyzing_ ? QStringLiteral("分析中…") : QStringLiteral("分析视频节拍（推荐）"));
  analyze_->setEnabled(!analyzing_);
  tapArea_->setText(tapTitle() + QStringLiteral("\n") + tapHint());
  reset_->setEnabled(taps_.count() > 0);
}
