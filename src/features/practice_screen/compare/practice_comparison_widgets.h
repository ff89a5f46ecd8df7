#pragma once
// The practice page's widgets of the side-by-side comparison, the camera angles and the
// ghost overlay: the comparison bar above the practice bar, the right half of the compare
// stage, the angles strip and the ghost's toggle and offset slider in the advanced section,
// and the ghost layer over the reference. Each follows the state's signals itself.
#include <QPointer>
#include <QWidget>

#include "features/practice_screen/angles/zoomable_video.h"

class KoActionButton;
class PlayerView;
class PracticeScreenState;
class PracticeStage;
class QLabel;
class QPushButton;
class QSlider;


// An offset slider from -2 to 2 s in 0.1 s steps with its value text.
class OffsetSlider : public QWidget {
  Q_OBJECT
 public:
  OffsetSlider(QString caption, QString key, QWidget *parent = nullptr);
  void setOffset(double seconds);
  QSlider *slider() const { return slider_; }
  QLabel *valueText() const { return text_; }
  // "+0.00s" for zero and above, "-0.50s" below.
  static QString offsetText(double seconds);

 signals:
  void offsetMoved(double seconds);

 private:
  QSlider *slider_;
  QLabel *text_;
};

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

// "正面", one button per angle, "+侧", "+背".
class AnglesStrip : public QWidget {
  Q_OBJECT
 public:
  explicit AnglesStrip(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();

 private:
  PracticeScreenState *state_;
  QWidget *row_;
  QString shownKey_;
};

// The ghost's offset slider, shown while the ghost is on (its toggle is in the beats row).
class GhostControls : public QWidget {
  Q_OBJECT
 public:
  explicit GhostControls(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();
  OffsetSlider *offset() const { return offset_; }

 private:
  PracticeScreenState *state_;
  OffsetSlider *offset_;
};

// The ghost over the reference: the ghost player's frames composited by the reference's
// own view on a faint orange ground, all at opacity 0.58 (one paint for both pictures),
// and the badge in the corner. The ghost player's view is kept hidden and only passes its
// frames on. Nothing is drawn in compare mode, where the ghost runs unseen.
class GhostLayer : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kOpacity = 0.58;
  GhostLayer(PracticeScreenState *state, PracticeStage *stage, QWidget *parent);
  void refresh();
  // Shown while the ghost is drawn.
  bool drawn() const { return drawn_; }
  PlayerView *view() const { return view_; }
  QLabel *badge() const { return badge_; }

 private:
  // Hands the ghost's newest frame to the reference view (or takes the overlay away).
  void composite();

  PracticeScreenState *state_;
  QPointer<PracticeStage> stage_;
  QPointer<PlayerView> view_;
  const void *shownPlayer_ = nullptr;
  QPointer<QWidget> ghostFrames_;
  QPointer<QWidget> compositedOn_;
  QLabel *badge_;
  bool drawn_ = false;
};

// Fills the page's empty places with the widgets above.
void installComparisonWidgets(PracticeScreenState *state, QWidget *page, PracticeStage *stage);
