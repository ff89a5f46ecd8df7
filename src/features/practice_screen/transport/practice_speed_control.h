#pragma once
// The practice speed as a whole percentage between 25 % and 125 %: 5-point steps,
// back to 100 % in one press, or any whole percentage through a slider dialog. It
// holds no pack: a change goes to the callback it is given and the control waits
// for it; the shown value is whatever speed the owner passes next.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QFrame>

class KoSpinner;
class QPushButton;
class QToolButton;

class PracticeSpeedControl : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kStep = 5;
  using ChangeCallback = std::function<QCoro::Task<void>(double speed)>;

  PracticeSpeedControl(double speed, ChangeCallback onChanged, bool enabled, QWidget *parent = nullptr);

  // What the owner passes when it redraws.
  void setSpeed(double speed);
  void setAcceptsChanges(bool enabled);
  double speed() const { return speed_; }
  bool acceptsChanges() const { return enabled_; }
  bool busy() const { return busy_; }
  int percent() const;

  // Clamps to 25..125 and hands percent / 100 to the callback unless it is the
  // speed already shown; nothing while busy or not accepting changes.
  QCoro::Task<void> apply(int percent);
  // The slider dialog; its value is applied when it comes back.
  QCoro::Task<void> edit();

  QToolButton *minusButton() const { return minus_; }
  QToolButton *plusButton() const { return plus_; }
  QPushButton *valueButton() const { return value_; }
  QPushButton *normalButton() const { return normal_; }

 private:
  bool usable() const { return enabled_ && !busy_; }
  void refresh();
  void setBusy(bool busy);

  double speed_;
  ChangeCallback onChanged_;
  bool enabled_;
  bool busy_ = false;
  QToolButton *minus_;
  QPushButton *value_;
  KoSpinner *spinner_;
  QToolButton *plus_;
  QPushButton *normal_;
};

// The speed dialog on its own: the chosen whole percent, or none when it was
// cancelled or dismissed. `start` is clamped to 25..125.
QCoro::Task<std::optional<int>> askPracticeSpeed(QWidget *context, int start);
