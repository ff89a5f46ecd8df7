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
