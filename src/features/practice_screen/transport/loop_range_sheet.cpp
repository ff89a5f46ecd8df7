/*
 * Lets the user type a loop range in seconds and turns it into milliseconds. show() opens the
 * sheet inside a modal dialog and waits; the sheet's buttons close the route with a list of two
 * numbers, which show() unpacks into the result. Applying goes through validate(), which either
 * yields a range or leaves the dialog open with messages under the fields. Clearing skips that
 * check and sends kClear, while cancelling dismisses the route and so ends in an empty result.
 */
#include "features/practice_screen/transport/loop_range_sheet.h"

#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/support/practice_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_overlay.h"

namespace {

constexpr const PracticeScreenMetrics &M = kPracticeMetrics;

// Hidden explicitly, so showing the sheet later does not reveal it, and it takes no room in the
// layout until showError makes it visible.
QLabel *errorLine(const QString &name) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *label = new QLabel;
  label->setObjectName(name);
  label->setFont(theme.font(theme.bodySmall));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.error.name()));
  label->setWordWrap(true);
  label->hide();
  return label;
}

QLabel *fieldLabel(const QString &text) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *label = new QLabel(text);
  label->setFont(theme.font(12, QFont::Medium));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  return label;
}

// An empty optional both clears the text and hides the label, so a message from an earlier attempt
// goes away once its field is right.
void showError(QLabel *label, const std::optional<QString> &text) {
  label->setText(text.value_or(QString()));
  label->setVisible(text.has_value());
}

}  // namespace

LoopRangeSheet::LoopRangeSheet(std::int64_t durationMs, std::int64_t startMs, std::int64_t endMs, std::int64_t currentMs,
                               KoModalRoute *route, QWidget *parent)
    : QWidget(parent), durationMs_(durationMs), currentMs_(currentMs) {
  setObjectName(QStringLiteral("loop-range-sheet"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(M.rangeFieldGap);

  auto *intro = koBodyLabel(QStringLiteral("填入原视频的秒数，例如 12.5。视频共 ") + loopFieldSeconds(durationMs) + QStringLiteral(" 秒。"));
  intro->setWordWrap(true);
  column->addWidget(intro);
  // The spacer comes on top of the column's own spacing, so the gap adds up to rangeBlockGap.
  column->addSpacing(M.rangeBlockGap - M.rangeFieldGap);

  useStart_ = koButton(KoButtonRole::Text, QStringLiteral("用当前画面设起点"), QStringLiteral("loop-range-use-start"));
  // A has to lie before the end of the video: at 30000 of 30000 ms the button is off, at 29999 it
  // is on.
  useStart_->setEnabled(currentMs < durationMs);
  column->addWidget(useStart_, 0, Qt::AlignLeft);
  column->addWidget(fieldLabel(QStringLiteral("起点 A（秒）")));
  start_ = new QLineEdit(loopFieldSeconds(startMs));
  start_->setObjectName(QStringLiteral("loop-range-start"));
  start_->setAccessibleName(QStringLiteral("起点 A（秒）"));
  start_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  column->addWidget(start_);
  startError_ = errorLine(QStringLiteral("loop-range-start-error"));
  column->addWidget(startError_);
  column->addSpacing(M.rangeBlockGap - M.rangeFieldGap);

  useEnd_ = koButton(KoButtonRole::Text, QStringLiteral("用当前画面设终点"), QStringLiteral("loop-range-use-end"));
  // A loop ending at 0 would have no length, so B can be taken from the picture only from 1 ms on.
  useEnd_->setEnabled(currentMs >= 1);
  column->addWidget(useEnd_, 0, Qt::AlignLeft);
  column->addWidget(fieldLabel(QStringLiteral("终点 B（秒）")));
  end_ = new QLineEdit(loopFieldSeconds(endMs));
  end_->setObjectName(QStringLiteral("loop-range-end"));
  end_->setAccessibleName(QStringLiteral("终点 B（秒）"));
  end_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  column->addWidget(end_);
  endError_ = errorLine(QStringLiteral("loop-range-end-error"));
  column->addWidget(endError_);
  column->addSpacing(M.rangeBlockGap - M.rangeFieldGap);

  clear_ = koButton(KoButtonRole::Text, QStringLiteral("清除起止点"), QStringLiteral("loop-range-clear"));
  column->addWidget(clear_, 0, Qt::AlignLeft);

  // Cancel and apply are created here but not added to the column; show() hands them to the dialog
  // as its actions.
  cancel_ = koButton(KoButtonRole::Text, QStringLiteral("取消"), QStringLiteral("loop-range-cancel"));
  apply_ = new QPushButton(QStringLiteral("应用循环范围"));
  apply_->setObjectName(QStringLiteral("loop-range-apply"));
  apply_->setCursor(Qt::PointingHandCursor);

  // Uses the position passed in when the sheet was built, not a live one. Only the text changes;
  // checking waits for apply.
  connect(useStart_, &QPushButton::clicked, this, [this] { start_->setText(loopFieldSeconds(currentMs_)); });
  connect(useEnd_, &QPushButton::clicked, this, [this] { end_->setText(loopFieldSeconds(currentMs_)); });
  // Without a route the sheet still works for its fields and the two "use current" buttons, but
  // clear, cancel and apply do nothing.
  if (route) {
    // No validation here, so the range can be cleared even while a field holds unusable text.
    connect(clear_, &QPushButton::clicked, route, [route] {
      route->close(QVariant::fromValue(QVariantList{qlonglong(kClear.first), qlonglong(kClear.second)}));
    });
    connect(cancel_, &QPushButton::clicked, route, [route] { route->dismiss(); });
    connect(apply_, &QPushButton::clicked, route, [this, route] {
      // When validation fails the route stays open, and validate() has already put the messages in
      // place.
      if (const auto range = validate()) route->close(QVariantList{qlonglong(range->first), qlonglong(range->second)});
    });
  }
}

// Both checks run before either result is acted on, so two wrong fields show two messages at once.
// The end check also gets the start text, since B is judged against A.
std::optional<LoopRangeResult> LoopRangeSheet::validate() {
  const std::optional<QString> startError = loopStartError(start_->text(), durationMs_);
  const std::optional<QString> endError = loopEndError(start_->text(), end_->text(), durationMs_);
  showError(startError_, startError);
  showError(endError_, endError);
  if (startError || endError) return std::nullopt;
  // Dereferenced without a test: this relies on loopFieldMs accepting any text that passed the
  // checks above. A change to one must keep the other in step.
  return LoopRangeResult{*loopFieldMs(start_->text(), durationMs_), *loopFieldMs(end_->text(), durationMs_)};
}

QCoro::Task<std::optional<LoopRangeResult>> LoopRangeSheet::show(QWidget *context, std::int64_t durationMs,
                                                                 std::int64_t startMs, std::int64_t endMs,
                                                                 std::int64_t currentMs) {
  // The builder captures the numbers by value, so it does not depend on this coroutine's
  // parameters.
  QCoro::Task<std::optional<QVariant>> shown =
      showKoModal(context, [=](KoModalRoute *route) -> QWidget * {
        auto *sheet = new LoopRangeSheet(durationMs, startMs, endMs, currentMs, route);
        KoDialogOptions options;
        options.titleText = QStringLiteral("选一段反复练");
        options.content = sheet;
        options.actions = QList<QWidget *>{sheet->cancelButton(), sheet->applyButton()};
        options.maxWidth = M.dialogMaxWidth;
        options.showClose = true;
        auto *dialog = new KoDialog(std::move(options));
        dialog->setObjectName(QStringLiteral("loop-range-dialog"));
        return dialog;
      });
  const std::optional<QVariant> result = co_await std::move(shown);
  // No value means the dialog was cancelled or dismissed, which callers must keep apart from
  // kClear: the first leaves the range as it is, the second is a real answer of (-1, -1).
  if (!result) co_return std::nullopt;
  const QVariantList pair = result->toList();
  // A result that is not a list converts to an empty one and counts as no answer.
  if (pair.size() != 2) co_return std::nullopt;
  co_return LoopRangeResult{pair[0].toLongLong(), pair[1].toLongLong()};
}
