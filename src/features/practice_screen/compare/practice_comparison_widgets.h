#pragma once
// The practice page's widgets of the side-by-side comparison: the comparison bar above the
// practice bar and the right half of the compare stage. Each follows the state's signals itself.
#include <QPointer>
#include <QWidget>

#include "features/practice_screen/angles/zoomable_video.h"
#include "features/practice_screen/support/offset_slider.h"

class KoActionButton;
class PracticeScreenState;
class QLabel;
class QPushButton;

// "并排：左=参考 · 右=…", the second-video and same-clip buttons, the heard side and the
// take's mirror, and the offset slider. Shown in compare mode only.
class CompareBar : public QWidget {
  Q_OBJECT
 public:
  explicit CompareBar(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();
  QLabel *line() const { return line_; }
  OffsetSlider *offset() const { return offset_; }

 private:
  PracticeScreenState *state_;
  QLabel *line_;
  QPushButton *pickSecond_;
  QPushButton *sameClip_;
  KoActionButton *listen_[3];
  KoActionButton *mirror_;
  OffsetSlider *offset_;
};

// The right half of the compare stage: the right player's zoomable view (its zoom is never
// stored), or the invitation to choose a video.
class CompareSide : public QWidget {
  Q_OBJECT
 public:
  CompareSide(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();
  ZoomableVideo *zoom() const { return zoom_; }
  QWidget *placeholder() const { return placeholder_; }

 private:
  PracticeScreenState *state_;
  QPointer<ZoomableVideo> zoom_;
  const void *shownPlayer_ = nullptr;
  QWidget *placeholder_;
  QPushButton *choose_;
};
