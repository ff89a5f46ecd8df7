/*
 * Feeds the ghost player's frames into the reference's frame widget as an overlay and shows a
 * small badge while it does. refresh() reacts to page and mirror changes: it swaps the hidden
 * PlayerView when the player changes, sets drawn_ and places the badge. It then calls composite(),
 * which also runs on each new ghost frame and either sets or clears the overlay.
 */
#include "features/practice_screen/ghost/ghost_layer.h"

#include <QLabel>
#include <QPushButton>

#include "features/playback/player_view.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/angles/zoomable_video.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/stage/practice_stage.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/video_frame_widget.h"

namespace {

constexpr QRgb kGhostGround = kPracticeMetrics.ghostGround;
constexpr QSize kUnseenGhostBox = kPracticeMetrics.unseenGhostBox;

// The shortest decimal form with at least one decimal: 1.0, 0.75.
QString speedText(double speed) {
  // 15 digits hide binary rounding noise, so 0.1 stays "0.1"; a whole speed such as 1 becomes
  // "1.0".
  QString text = QString::number(speed, 'g', 15);
  if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
  return text;
}

}  // namespace

GhostLayer::GhostLayer(PracticeScreenState *state, PracticeStage *stage, QWidget *parent)
    : QWidget(parent), state_(state), stage_(stage) {
  setObjectName(QStringLiteral("practice-ghost-layer"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  badge_ = new QLabel(this);
  badge_->setObjectName(QStringLiteral("practice-ghost-badge"));
  badge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 140); color: white; border-radius: 6px;"
                                       " padding: 3px 8px; font-size: 12px; }"));
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refresh(); }, "ghost layer"); });
  connect(state_, &PracticeScreenState::mirrorViewChanged, this, [this] { koRunGuarded([this] { refresh(); }, "ghost layer"); });
  hide();
  refresh();
}

void GhostLayer::refresh() {
  VideoPlayerAdapter *player = state_->ghostOn() ? state_->ghost() : nullptr;
  // The view is rebuilt only when the player differs from the last one seen, so repeated refreshes
  // keep the same view. shownPlayer_ is only compared, not dereferenced, so it may outlive its
  // player.
  if (player != shownPlayer_) {
    shownPlayer_ = player;
    // The old view is deleted later by the event loop, but view_ is cleared at once so that
    // composite() below no longer takes frames from it.
    if (view_) view_->deleteLater();
    view_ = nullptr;
    if (player) {
      view_ = new PlayerView(player, false, this);
      view_->setObjectName(QStringLiteral("practice-ghost-view"));
      view_->hide();
    }
  }
  const std::optional<PracticeTake> &take = state_->ghostTake();
  badge_->setText(take ? QStringLiteral("实验叠影 · ") + speedText(take->referenceSpeed()) + QStringLiteral("×")
                       : QStringLiteral("实验叠影"));
  badge_->adjustSize();
  badge_->move(0, 0);
  // Must be set before composite(), which reads it. In compare mode the player and its view stay
  // in place and only the drawing stops.
  drawn_ = player && state_->session().mode() != PracticeMode::compare;
  setVisible(drawn_);
  if (drawn_) {
    // The layer is just as big as its badge, at 12, 12; the ghost picture itself is painted by the
    // reference's widget.
    setGeometry(12, 12, badge_->width(), badge_->height());
    raise();
    // raise() above puts the layer on top of its siblings, so the zoom's reset button is lifted
    // over it again.
    if (auto *zoom = qobject_cast<ZoomableVideo *>(parentWidget())) zoom->resetButton()->raise();
  }
  composite();
}

void GhostLayer::composite() {
  // The ghost's frames arrive in its (hidden) frame view; follow whichever that is.
  QWidget *frames = view_ ? view_->contentWidget() : nullptr;
  // The content widget can be replaced, so the frame signal moves along with it. Disconnecting the
  // old one first keeps it from triggering further composites.
  if (frames != ghostFrames_) {
    if (ghostFrames_) disconnect(ghostFrames_, nullptr, this, nullptr);
    ghostFrames_ = frames;
    if (auto *source = qobject_cast<VideoFrameWidget *>(frames)) {
      connect(source, &VideoFrameWidget::frameChanged, this, [this] { koRunGuarded([this] { composite(); }, "ghost frame"); });
    }
  }
  auto *target = stage_ ? qobject_cast<VideoFrameWidget *>(stage_->referenceView()->contentWidget()) : nullptr;
  // When the reference's frame widget has changed, the overlay is taken off the previous one,
  // which would otherwise keep the last ghost frame. compositedOn_ is a QPointer, so a deleted
  // widget reads as null here.
  if (compositedOn_ && compositedOn_ != target) {
    if (auto *old = qobject_cast<VideoFrameWidget *>(compositedOn_.data())) old->clearOverlay();
  }
  compositedOn_ = target;
  if (!target) return;
  auto *source = qobject_cast<VideoFrameWidget *>(ghostFrames_.data());
  // Ghost off, compare mode or no frame widget: the overlay goes away. A source that still exists
  // gets the fixed unseen box, replacing the reference's box it may have had from drawing.
  if (!drawn_ || !source) {
    if (source) source->setBorrowedBox(kUnseenGhostBox);
    target->clearOverlay();
    return;
  }
  // The overlay fills the reference's view: the ghost renders at that size, not its own.
  source->setBorrowedBox(target->drawnBox());
  target->setOverlay(source->frame(), kOpacity, QColor::fromRgba(kGhostGround));
}
