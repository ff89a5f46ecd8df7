/*
 * Stacks the video, the overlays and a click layer inside one frame and turns mouse input into
 * zooming, panning, the fullscreen toggle and the chrome toggle. A single reference view moves
 * between the solo, compare and follow containers as the mode changes. refreshMode picks the
 * container and the stacking order, refreshTransport updates the overlays from the state, and both
 * end in place, which sets the geometry by hand. Mouse events over the video arrive at taps_ and
 * are handled in eventFilter, which looks up the video under the pointer.
 */
#include "features/practice_screen/stage/practice_stage.h"

#include <cmath>
#include <utility>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "features/playback/player_view.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/follow/follow_recording_stage.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/angles/zoomable_video.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"

namespace {

constexpr const PracticeScreenMetrics &M = kPracticeMetrics;

// The layout matters to refreshMode, which adds the reference view through target->layout(); a
// container without one could not host it.
QWidget *fill(QWidget *parent, const QString &name) {
  auto *w = new QWidget(parent);
  w->setObjectName(name);
  auto *layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return w;
}

// A hidden layer of the stage that the page or the follow parts fill.
QWidget *emptySlot(QWidget *parent, const QString &name) {
  auto *w = new QWidget(parent);
  w->setObjectName(name);
  // Lets clicks through to the tap layer below, even while the slot is shown.
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->hide();
  return w;
}

// The preparation countdown: the seconds over "准备" on a rounded dark box.
class CountdownBox : public QWidget {
 public:
  explicit CountdownBox(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("practice-countdown"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const KolvaneTheme &theme = currentKolvaneTheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(M.countdownPadding, M.countdownPadding / 2, M.countdownPadding, M.countdownPadding / 2);
    column->setSpacing(0);
    number = new QLabel(this);
    number->setObjectName(QStringLiteral("practice-countdown-number"));
    number->setAlignment(Qt::AlignCenter);
    number->setFont(theme.font(M.countdownNumberSize, QFont::Bold));
    number->setStyleSheet(QStringLiteral("color: white;"));
    auto *label = new QLabel(QStringLiteral("准备"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(theme.font(M.countdownLabelSize, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: white;"));
    column->addWidget(number);
    column->addWidget(label);
  }
  QLabel *number;

 protected:
  // Draws only the rounded box; the labels are child widgets and paint themselves on top.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(M.countdownBox));
    p.drawRoundedRect(QRectF(rect()), M.countdownRadius, M.countdownRadius);
  }
};

// A dark rounded box behind the preparation overlay.
class DarkBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(M.preparationBox));
    p.drawRoundedRect(QRectF(rect()), M.preparationRadius, M.preparationRadius);
  }
};

// Paints the page colour outside the rounded frame and the frame's border, so the
// video below looks clipped to the corners; nothing in fullscreen.
class FrameEdge : public QWidget {
 public:
  // Lies above the other layers, so it must pass clicks through and must not fill its own
  // background, or it would hide the video.
  explicit FrameEdge(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  bool square = false;

 protected:
  void paintEvent(QPaintEvent *) override {
    if (square) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath inner;
    inner.addRoundedRect(QRectF(rect()), M.stageRadius, M.stageRadius);
    // The full rectangle minus the rounded one leaves just the four corners, which take the page
    // colour.
    p.fillPath(outside.subtracted(inner), currentKolvaneTheme().palette.pageBackground);
    p.setPen(QPen(QColor::fromRgba(M.stageBorderColour), M.stageBorder));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the outline moves in by half its width to stay inside the
    // widget. With a border of 2, h is 1.
    const qreal h = M.stageBorder / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), M.stageRadius, M.stageRadius);
  }
};

}  // namespace

// The background behind the video, seen where the picture does not fill the frame; black selects
// the fullscreen colour.
class PracticeStage::Frame : public QWidget {
 public:
  explicit Frame(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("practice-stage-frame")); }
  bool black = false;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(black ? M.fullscreenBackground : M.stageBackground));
  }
};

PracticeStage::PracticeStage(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-stage"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  frame_ = new Frame(this);

  solo_ = fill(frame_, QStringLiteral("practice-stage-solo"));
  compare_ = new QWidget(frame_);
  compare_->setObjectName(QStringLiteral("practice-stage-compare"));
  {
    auto *row = new QHBoxLayout(compare_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    compareLeft_ = fill(compare_, QStringLiteral("practice-stage-compare-left"));
    auto *divider = new QWidget(compare_);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(M.compareDivider).name()));
    compareSlot_ = new QWidget(compare_);
    compareSlot_->setObjectName(QStringLiteral("practice-compare-slot"));
    row->addWidget(compareLeft_, 1);
    row->addWidget(divider);
    row->addWidget(compareSlot_, 1);
  }
  // Follow mode: the reference beside the selfie column; the preview is placed later.
  followLeft_ = fill(nullptr, QStringLiteral("practice-stage-follow-reference"));
  followStage_ = new FollowRecordingStage(followLeft_, frame_);
  // follow_ and followSlot_ name the same widget: one is shown and hidden with the mode, the other
  // is the place for the follow content.
  follow_ = followStage_;
  follow_->setObjectName(QStringLiteral("practice-stage-follow"));
  followSlot_ = followStage_;

  // The view has no place in the stage yet. refreshMode, called at the end of the constructor,
  // puts its zoom wrapper into the container of the current mode.
  reference_ = new PlayerView(state_->primary(), state_->mirrorView());
  reference_->setObjectName(QStringLiteral("practice-reference-view"));
  referenceZoom_ = new ZoomableVideo(reference_);
  referenceZoom_->setObjectName(QStringLiteral("practice-reference-zoom"));
  referenceZoom_->setFocusCallback([this](std::optional<VideoFocus> focus) { state_->saveVideoFocus(focus); });
  // The aspect ratio may become known or change after the view is made, so it is taken again on
  // each change of the player.
  connect(state_->primary(), &MediaPlayerController::changed, this,
          [this] { koRunGuarded([this] { referenceZoom_->setAspectRatio(state_->primary()->sourceAspectRatio()); }, "zoom ratio"); });

  // An invisible layer over the video that receives the mouse events itself. Widgets below it get
  // no clicks of their own, which is why eventFilter also handles the zoom reset button.
  taps_ = new QWidget(frame_);
  taps_->setObjectName(QStringLiteral("practice-stage-taps"));
  taps_->setAttribute(Qt::WA_NoSystemBackground);
  taps_->installEventFilter(this);

  auto *countdown = new CountdownBox(frame_);
  countdown_ = countdown;
  countdownNumber_ = countdown->number;
  countdown_->hide();

  countHud_ = emptySlot(frame_, QStringLiteral("practice-count-hud-slot"));

  preparation_ = new DarkBox(frame_);
  preparation_->setObjectName(QStringLiteral("practice-preparation"));
  preparation_->setAttribute(Qt::WA_TransparentForMouseEvents);
  preparation_->setAccessibleName(QStringLiteral("正在准备播放"));
  {
    const KolvaneTheme &theme = currentKolvaneTheme();
    auto *column = new QVBoxLayout(preparation_);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    auto *bar = new QProgressBar(preparation_);
    // Equal minimum and maximum make Qt show a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    bar->setAccessibleName(QStringLiteral("正在准备播放"));
    preparationLabel_ = new QLabel(preparation_);
    preparationLabel_->setObjectName(QStringLiteral("practice-preparation-text"));
    preparationLabel_->setFont(theme.font(13, QFont::Medium));
    preparationLabel_->setStyleSheet(QStringLiteral("color: white;"));
    preparationNote_ = new QLabel(QStringLiteral("首次生成练习缓存，之后会复用。可点下方取消停止。"), preparation_);
    preparationNote_->setFont(theme.font(theme.bodySmall));
    preparationNote_->setWordWrap(true);
    preparationNote_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.placeholderOnDark.name()));
    column->addWidget(bar);
    column->addWidget(preparationLabel_);
    column->addWidget(preparationNote_);
  }
  preparation_->hide();

  toggle_ = new QPushButton(frame_);
  toggle_->setObjectName(QStringLiteral("practice-fullscreen-toggle"));
  toggle_->setCursor(Qt::PointingHandCursor);
  // Keeps the keyboard focus where it is when the button is clicked.
  toggle_->setFocusPolicy(Qt::NoFocus);
  toggle_->setIconSize(QSize(M.fullscreenToggleIcon, M.fullscreenToggleIcon));
  toggle_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 10px;"
                                        " min-height: 20px; font-size: 12px; font-weight: 500; }"
                                        "QPushButton:hover { background: rgba(0, 0, 0, 200); }")
                             .arg(QStringLiteral("rgba(0, 0, 0, %1)").arg(qAlpha(M.fullscreenToggleBox))));
  connect(toggle_, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->toggleFullscreen(); }, "fullscreen toggle"); });

  recordingOverlay_ = emptySlot(frame_, QStringLiteral("practice-recording-overlay-slot"));
  border_ = new FrameEdge(frame_);

  // A tap counts as single only after the double click interval has passed without a second one;
  // otherwise the first half of a double tap would also toggle the chrome.
  singleTapTimer_.setSingleShot(true);
  singleTapTimer_.setInterval(QApplication::doubleClickInterval());
  connect(&singleTapTimer_, &QTimer::timeout, this, [this] { koRunGuarded([this] { singleTap(); }, "stage tap"); });

  // Runs after every layer exists, because refreshMode raises and places them all.
  refreshMode();
  refreshTransport();
}

QWidget *PracticeStage::frame() const { return frame_; }

void PracticeStage::setFullscreen(bool fullscreen) {
  if (fullscreen_ == fullscreen) return;
  fullscreen_ = fullscreen;
  frame_->black = fullscreen;
  // The cast holds because the constructor creates border_ as a FrameEdge.
  static_cast<FrameEdge *>(border_)->square = fullscreen;
  // The margins around the frame disappear in fullscreen, so the geometry is worked out again
  // before the repaint.
  place();
  frame_->update();
  refreshTransport();
}

void PracticeStage::refreshMode() {
  const int mode = static_cast<int>(state_->session().mode());
  // The parent test makes the first call go through even if the mode already matches, since the
  // reference view still has to be hosted. Later calls in the same mode only refresh the zoom.
  if (mode == shownMode_ && referenceZoom_->parentWidget()) {
    refreshZoom();
    return;
  }
  shownMode_ = mode;
  // Mode 0 is solo and 1 is compare; 2 and above share the follow container, so a change among
  // those does not move the view.
  QWidget *target = mode == 0 ? solo_ : mode == 1 ? compareLeft_ : followLeft_;
  solo_->setVisible(mode == 0);
  compare_->setVisible(mode == 1);
  follow_->setVisible(mode >= 2);
  if (referenceZoom_->parentWidget() != target) {
    referenceZoom_->setParent(target);
    target->layout()->addWidget(referenceZoom_);
    // setParent hides a widget, so it has to be shown again explicitly.
    referenceZoom_->setVisible(true);
  }
  refreshZoom();
  // Each raise puts its widget above the earlier ones. The toggle must be above taps_ to get its
  // own clicks, and the border comes last so that its corners cover the other layers.
  taps_->raise();
  countdown_->raise();
  countHud_->raise();
  preparation_->raise();
  toggle_->raise();
  recordingOverlay_->raise();
  border_->raise();
  // The area of taps_ depends on shownMode_, so a mode change needs new geometry too.
  place();
}

void PracticeStage::setMirrored(bool mirrored) {
  if (reference_) reference_->setMirrored(mirrored);
}

void PracticeStage::refreshTransport() {
  const int left = state_->preparationRemaining();
  // Zero means no countdown is running, and the old number simply stays in the hidden box.
  countdown_->setVisible(left != 0);
  if (left != 0) countdownNumber_->setText(QString::number(left));
  const bool preparing = state_->showsPlaybackPreparation();
  const bool compare = state_->session().mode() == PracticeMode::compare;
  preparation_->setVisible(preparing);
  if (preparing) {
    preparationLabel_->setText(compare ? QStringLiteral("正在准备并排播放") : QStringLiteral("正在准备播放"));
    preparationNote_->setVisible(compare);
  }
  const bool fs = state_->showsFullscreen();
  const QString label = fs ? QStringLiteral("退出全屏") : QStringLiteral("全屏");
  // The icon is drawn again only when the label changes, as this method may run often.
  if (toggle_->text() != label) {
    toggle_->setText(label);
    toggle_->setIcon(koGlyphIcon(fs ? KoGlyph::FullscreenExit : KoGlyph::Fullscreen, M.fullscreenToggleIcon, Qt::white));
    toggle_->adjustSize();
  }
  // The overlays take their size from their text, so a countdown going from 10 to 9 has to be
  // centred again.
  place();
}

void PracticeStage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  place();
}

void PracticeStage::place() {
  // Outside fullscreen the frame leaves a margin at the left, right and bottom, but none at the
  // top.
  const QRect area = fullscreen_ ? rect() : rect().adjusted(M.stageMarginH, 0, -M.stageMarginH, -M.stageMarginBottom);
  frame_->setGeometry(area);
  const QRect inside = frame_->rect();
  // follow_ must have its new size before referenceRect is read below, which then narrows the tap
  // layer to the reference video.
  for (QWidget *w : {static_cast<QWidget *>(solo_), compare_, follow_, taps_, countHud_, recordingOverlay_, border_}) {
    w->setGeometry(inside);
  }
  // In follow mode the selfie column takes its own clicks.
  if (shownMode_ >= 2) taps_->setGeometry(followStage_->referenceRect());
  countdown_->adjustSize();
  countdown_->move(inside.center() - QPoint(countdown_->width() / 2, countdown_->height() / 2));
  const int inset = M.overlayInset;
  // With a width of 300 and an inset of 12 this gives 276. A frame narrower than both insets gives
  // 0 instead of a negative width.
  const int overlayWidth = std::max(0, inside.width() - 2 * inset);
  // The width is fixed before adjustSize because the note wraps, so its height depends on the
  // width.
  preparation_->setFixedWidth(overlayWidth);
  preparation_->adjustSize();
  preparation_->move(inset, inset);
  toggle_->adjustSize();
  toggle_->move(inside.width() - M.fullscreenToggleInset - toggle_->width(),
                inside.height() - M.fullscreenToggleInset - toggle_->height());
}

void PracticeStage::refreshZoom() {
  // Without a primary player the ratio is unset, and the stored focus is applied all the same.
  referenceZoom_->setAspectRatio(state_->primary() ? state_->primary()->sourceAspectRatio() : std::nullopt);
  referenceZoom_->setStoredFocus(state_->referenceFocus());
}

// Searches the whole frame, so it also finds videos placed by other parts, and skips those in a
// container hidden by the mode. Positions go through global coordinates because the tap layer and
// the videos have different parents.
ZoomableVideo *PracticeStage::zoomableAt(QPoint tapPosition) const {
  for (ZoomableVideo *zoomable : frame_->findChildren<ZoomableVideo *>()) {
    if (!zoomable->isVisibleTo(frame_)) continue;
    const QPoint local = zoomable->mapFromGlobal(taps_->mapToGlobal(tapPosition));
    if (zoomable->rect().contains(local)) return zoomable;
  }
  return nullptr;
}

// Returning true ends the event here; other events go on to the base class.
bool PracticeStage::eventFilter(QObject *watched, QEvent *event) {
  if (watched == taps_) {
    if (event->type() == QEvent::Wheel) {
      auto *wheel = static_cast<QWheelEvent *>(event);
      const QPoint at = wheel->position().toPoint();
      if (ZoomableVideo *zoomable = zoomableAt(at)) {
        // One notch of a usual wheel is 120, so 120 zooms by 1.2, 240 by 1.44 and -120 by about
        // 0.83. Finer steps give fractions: 60 zooms by about 1.095. The pointer position is the
        // fixed point passed to zoomAt.
        const double steps = wheel->angleDelta().y() / 120.0;
        koRunGuarded([&] { zoomable->zoomAt(zoomable->mapFromGlobal(taps_->mapToGlobal(at)), std::pow(1.2, steps)); }, "wheel zoom");
      }
      return true;
    }
    if (event->type() == QEvent::MouseMove && dragging_) {
      auto *mouse = static_cast<QMouseEvent *>(event);
      const QPoint at = mouse->position().toPoint();
      // dragLast_ stays at the press until the threshold is reached, so slow movement adds up.
      // With a distance of 10, a move to 4 pixels is swallowed, and one to 11 starts the pan with
      // the full 11.
      if (!dragMoved_ && (at - dragLast_).manhattanLength() < QApplication::startDragDistance()) return true;
      dragMoved_ = true;
      const QPoint delta = at - dragLast_;
      dragLast_ = at;
      koRunGuarded([&] { dragging_->panBy(delta); }, "pan");
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      auto *mouse = static_cast<QMouseEvent *>(event);
      if (mouse->button() != Qt::LeftButton) return true;
      // Both drag members are reset before anything is called, so the next press starts afresh.
      // The QPointer is null if the video was destroyed during the drag.
      QPointer<ZoomableVideo> dragged = std::exchange(dragging_, nullptr);
      // A release that ends a pan is not a tap, so it returns before the timer is started.
      if (std::exchange(dragMoved_, false)) {
        if (dragged) koRunGuarded([&] { dragged->endGesture(); }, "pan end");
        return true;
      }
      if (ZoomableVideo *zoomable = zoomableAt(mouse->position().toPoint())) {
        QPushButton *reset = zoomable->resetButton();
        // The button lies under the tap layer and cannot be clicked directly, so its area is
        // tested here.
        if (reset->isVisible() && reset->rect().contains(reset->mapFromGlobal(taps_->mapToGlobal(mouse->position().toPoint())))) {
          koRunGuarded([&] { zoomable->reset(); }, "zoom reset");
          return true;
        }
      }
      // The release that ends a double click is not a tap of its own.
      if (std::exchange(afterDoubleClick_, false)) return true;
      // The tap takes effect when the timer runs out, unless a double click stops it first.
      singleTapTimer_.start();
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      // Qt sends press, release, double click, release. The first release started the timer, which
      // is stopped here, and the flag makes the second release count as no tap.
      singleTapTimer_.stop();
      afterDoubleClick_ = true;
      koRunGuarded([this] { state_->toggleFullscreen(); }, "stage double tap");
      return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
      auto *mouse = static_cast<QMouseEvent *>(event);
      // The mouse's back button is the page's back, over the video too.
      if (mouse->button() == Qt::BackButton) return false;
      if (mouse->button() == Qt::LeftButton) {
        dragLast_ = mouse->position().toPoint();
        dragMoved_ = false;
        ZoomableVideo *zoomable = zoomableAt(dragLast_);
        // Only a zoomed video can be dragged. Over any other, dragging_ stays null, moves are
        // ignored and the release counts as a tap.
        dragging_ = zoomable && zoomable->zoomed() ? zoomable : nullptr;
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Runs when the timer expires, so the fullscreen state is the one at that moment, not at the
// click.
void PracticeStage::singleTap() {
  // In fullscreen a single tap does nothing; the double tap leaves it.
  if (!state_->showsFullscreen()) state_->toggleChrome();
}
