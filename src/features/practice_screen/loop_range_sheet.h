#pragma once
// The dialog in which A and B are typed in seconds of the reference video. It
// holds no pack and calls nothing: its result is the range to apply, (-1, -1) to
// clear A and B, or none when it is cancelled or dismissed.
#include <cstdint>
#include <optional>
#include <utility>

#include <QCoroTask>
#include <QWidget>

class KoModalRoute;
class QLabel;
class QLineEdit;
class QPushButton;

using LoopRangeResult = std::pair<std::int64_t, std::int64_t>;

class LoopRangeSheet : public QWidget {
  Q_OBJECT
 public:
  static constexpr LoopRangeResult kClear{-1, -1};

  // `durationMs` is above 0; the others are what the fields show at first.
  LoopRangeSheet(std::int64_t durationMs, std::int64_t startMs, std::int64_t endMs, std::int64_t currentMs,
                 KoModalRoute *route, QWidget *parent = nullptr);

  // Opens the sheet as a modal dialog on the context's layer.
  static QCoro::Task<std::optional<LoopRangeResult>> show(QWidget *context, std::int64_t durationMs, std::int64_t startMs,
                                                          std::int64_t endMs, std::int64_t currentMs);

  // The field text as whole milliseconds: trimmed, read as a decimal number without
  // regard to the locale, and refused when it is not a finite number, negative or
  // beyond the duration; rounded to the nearest millisecond, halves away from zero.
  static std::optional<std::int64_t> ms(const QString &text, std::int64_t durationMs);
  // Milliseconds as seconds with exactly three decimals: 12500 gives "12.500".
  static QString seconds(std::int64_t ms);

  QLineEdit *startField() const { return start_; }
  QLineEdit *endField() const { return end_; }
  QLabel *startError() const { return startError_; }
  QLabel *endError() const { return endError_; }
  QPushButton *useCurrentForStart() const { return useStart_; }
  QPushButton *useCurrentForEnd() const { return useEnd_; }
  QPushButton *clearButton() const { return clear_; }
  QPushButton *cancelButton() const { return cancel_; }
  QPushButton *applyButton() const { return apply_; }

  // Runs both checks; the range when both pass.
  std::optional<LoopRangeResult> validate();

 private:
  std::int64_t durationMs_;
  std::int64_t currentMs_;
  QLineEdit *start_;
  QLineEdit *end_;
  QLabel *startError_;
  QLabel *endError_;
  QPushButton *useStart_;
  QPushButton *useEnd_;
  QPushButton *clear_;
  QPushButton *cancel_;
  QPushButton *apply_;
};
