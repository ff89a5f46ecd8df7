/*
 * Shows one adapter's picture or state in a stacked layout that holds a single widget at a time.
 * Each change signal of the adapter leads to refresh and rebuild, which pick the content in a
 * fixed order: nothing, loop, error, video, waiting. show() swaps widgets, and the content kind
 * with the identity pointer decides whether the present one can stay. Transform and opacity are
 * stored here, so a new frame widget receives them as well.
 */
#include "features/playback/player_view.h"

#include <QLabel>
#include <QStackedLayout>

#include <QDebug>

#include "features/playback/video_player_adapter.h"
#include "ui/widgets/video_frame_widget.h"

namespace {

QLabel *makeLabel(const QString &text, const QString &style) {
  auto *label = new QLabel(text);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setStyleSheet(style);
  return label;
}

}  // namespace

PlayerView::PlayerView(VideoPlayerAdapter *adapter, bool mirrored, QWidget *parent)
    : QWidget(parent), adapter_(adapter), mirrored_(mirrored), layout_(new QStackedLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  if (adapter) {
    connect(adapter, &MediaPlayerController::changed, this, &PlayerView::refresh);
    connect(adapter, &VideoPlayerAdapter::viewRevisionChanged, this, &PlayerView::refresh);
    // Queued, so the refresh runs from the event loop once the adapter is gone, finds adapter_
    // null and empties the view.
    connect(adapter, &QObject::destroyed, this, &PlayerView::refresh, Qt::QueuedConnection);
  }
  refresh();
}

QString PlayerView::text() const { return label_ ? label_->text() : QString(); }

void PlayerView::setContentTransform(const QTransform &transform) {
  transform_ = transform;
  applyLook();
}

void PlayerView::setMirrored(bool mirrored) {
  if (mirrored == mirrored_) return;
  mirrored_ = mirrored;
  if (auto *frames = qobject_cast<VideoFrameWidget *>(widget_)) {
    frames->setMirrored(mirrored);
    return;
  }
  // A view that takes the flag only when it is made: forget it so refresh makes another.
  identity_ = nullptr;
  // Error and waiting texts are matched by content and label_ alone, so they keep their label
  // here.
  refresh();
}

void PlayerView::setContentOpacity(qreal opacity) {
  opacity_ = opacity;
  applyLook();
}

void PlayerView::applyLook() {
  if (auto *frames = qobject_cast<VideoFrameWidget *>(widget_)) {
    frames->setContentTransform(transform_);
    frames->setOpacity(opacity_);
  }
}

// Runs as a slot, and Qt does not support exceptions leaving one. The new widget is made before
// show() is entered, so a throw while making it leaves the current content up.
void PlayerView::refresh() {
  try {
    rebuild();
  } catch (const std::exception &e) {
    qDebug() << "player view refresh failed:" << e.what();
  }
}

void PlayerView::rebuild() {
  VideoPlayerAdapter *adapter = adapter_.data();
  if (!adapter || adapter->released()) {
    show(Content::nothing, nullptr, nullptr);
    return;
  }
  // Asked before lastError(), so an error text does not cover a running loop.
  if (PracticeLoopEngine *loop = adapter->activeLoop()) {
    if (content_ != Content::loop || identity_ != loop) show(Content::loop, loop, loop->view(mirrored_));
    return;
  }
  if (const auto error = adapter->lastError()) {
    if (content_ == Content::error && label_) {
      label_->setText(*error);
    } else {
      auto *label =
          makeLabel(*error, QStringLiteral("color: #FF8A80; background-color: #111111; padding: 16px;"));
      show(Content::error, nullptr, label);
      label_ = label;
    }
    return;
  }
  if (adapter->isInitialized()) {
    PlatformVideoPlayer *player = adapter->controller();
    if (content_ != Content::video || identity_ != player || videoOwner_ != player) {
      show(Content::video, player, player->createView(mirrored_));
      videoOwner_ = player;
    }
    return;
  }
  const QString waiting = adapter->converting() ? QStringLiteral("正在准备兼容播放…") : QStringLiteral("加载中…");
  if (content_ == Content::waiting && label_) {
    label_->setText(waiting);
  } else {
    auto *label = makeLabel(waiting, QStringLiteral("color: rgba(255, 255, 255, 140);"));
    show(Content::waiting, nullptr, label);
    label_ = label;
  }
}

void PlayerView::show(Content content, const void *identity, QWidget *widget) {
  if (content_ == content && identity_ == identity && widget_ == widget) return;
  if (widget_) {
    layout_->removeWidget(widget_);
    widget_->deleteLater();
  }
  content_ = content;
  identity_ = identity;
  widget_ = widget;
  // Cleared on each swap; the error and waiting branches set it again after show() returns.
  label_ = nullptr;
  if (widget_) {
    layout_->addWidget(widget_);
    layout_->setCurrentWidget(widget_);
    applyLook();
  }
}
