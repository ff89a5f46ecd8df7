#pragma once
// Over follow mode's stage: in countdown and starting a dark layer with "准备录制", a
// ring emptying over each second around the seconds (a spinner in starting), a hint and,
// in countdown, "取消录制"; while recording a "录制中" pill in the top-left corner that
// lets the pointer through; nothing otherwise.
#include <functional>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "core/records/recording_status.h"

class QLabel;
class QPushButton;
class KoSpinner;

class RecordingCountdownOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingCountdownOverlay(std::function<void()> onCancel, QWidget *parent = nullptr);

  void setState(RecordingStatus status, int seconds);
  RecordingStatus status() const { return status_; }
  // The layer takes the pointer (countdown, starting).
  bool blocksInput() const;
  QPushButton *cancelButton() const { return cancel_; }
  QWidget *recordingPill() const { return pill_; }
  QLabel *hint() const { return hint_; }
  QWidget *ring() const;
  // The ring's size for the available height: min(0.43 x height, 140).
  static int ringSize(int height);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  class Ring;
  void place();

  std::function<void()> onCancel_;
  RecordingStatus status_ = RecordingStatus::idle;
  int seconds_ = 0;
  QWidget *panel_;
  QLabel *title_;
  Ring *ring_;
  QLabel *hint_;
  QPushButton *cancel_;
  QWidget *pill_;
};
