#pragma once
// The ghost over the reference: the ghost player's frames composited by the reference's
// own view on a faint orange ground, all at opacity 0.58 (one paint for both pictures),
// and the badge in the corner. The ghost player's view is kept hidden and only passes its
// frames on. Nothing is drawn in compare mode, where the ghost runs unseen.
#include <QPointer>
#include <QWidget>

class PlayerView;
class PracticeScreenState;
class PracticeStage;
class QLabel;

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
