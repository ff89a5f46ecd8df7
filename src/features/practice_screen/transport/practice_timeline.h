#pragma once
// The timeline row (position, slider with the A/B marks, duration) and, while a loop
// range is active, the loop scrubber under it. Drags go to the state's scrub
// operations; nothing happens while a follow recording is active.
#include <cstdint>
#include <optional>

#include <QSlider>
#include <QWidget>

class PracticeScreenState;
class QLabel;

// A slider that jumps to the pressed point and reports drags; it never takes the
// keyboard focus, so the practice shortcuts keep working.
class ScrubSlider : public QSlider {
  Q_OBJECT
 public:
  explicit ScrubSlider(QWidget *parent = nullptr);
  bool dragging() const { return dragging_; }
  // The range without touching an ongoing drag's value.
  void display(std::int64_t maximum, std::int64_t value);

 signals:
  void dragStarted();
  void dragMoved(int value);
  void dragEnded(int value);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  int valueAt(int x) const;
  bool dragging_ = false;
};

// The A and B marks drawn over the timeline; transparent for the pointer.
class TimelineMarks : public QWidget {
 public:
  explicit TimelineMarks(QWidget *parent);
  void setMarks(std::int64_t durationMs, std::optional<std::int64_t> aMs, std::optional<std::int64_t> bMs);
  // Where each set mark is drawn, in this widget's coordinates.
  QList<double> markXs() const;

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  std::int64_t durationMs_ = 0;
  std::optional<std::int64_t> aMs_;
  std::optional<std::int64_t> bMs_;
};

class PracticeTimeline : public QWidget {
  Q_OBJECT
 public:
  PracticeTimeline(PracticeScreenState *state, bool compact, QWidget *parent = nullptr);

  // Reads the state: shown position, duration, marks and the loop scrubber.
  void refresh();

  ScrubSlider *slider() const { return slider_; }
  ScrubSlider *loopSlider() const { return loopSlider_; }
  QWidget *loopRow() const { return loopRow_; }
  TimelineMarks *marks() const { return marks_; }
  QLabel *positionLabel() const { return position_; }
  QLabel *durationLabel() const { return duration_; }
  QLabel *loopLabel() const { return loopLabel_; }

 private:
  PracticeScreenState *state_;
  QLabel *position_;
  ScrubSlider *slider_;
  TimelineMarks *marks_;
  QLabel *duration_;
  QWidget *loopRow_;
  QLabel *loopLabel_;
  QLabel *loopA_;
  ScrubSlider *loopSlider_;
  QLabel *loopB_;
  std::int64_t loopStartMs_ = 0;
};
