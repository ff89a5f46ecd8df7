/*
 * Lays the reference view out beside a right-hand column that holds the selfie preview above a
 * toggle button. column() turns the stage size and the expanded state into column measurements,
 * and place() applies them to the child widgets. Resizing, toggling and swapping the preview all
 * end in place(), so geometry is set nowhere else.
 */
#include "features/practice_screen/follow/follow_recording_stage.h"

#include <algorithm>
#include <cmath>

#include <QPushButton>
#include <QTimer>

#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"

FollowStageColumn FollowRecordingStage::column(int width, int height, bool expanded) {
  // A 1000 x 600 stage gives 270, clamped to 180, and a preview height of 225; a stage under 48
  // high gives height 0.
  const int w = expanded ? std::clamp(int(std::floor(width * 0.27)), 84, 180) : kToggleHeight;
  const int h = std::max(0, std::min(int(std::floor(w * 1.25)), height - kToggleHeight));
  return {w, h};
}

FollowRecordingStage::FollowRecordingStage(QWidget *reference, QWidget *parent)
    : QWidget(parent), reference_(reference) {
  setObjectName(QStringLiteral("follow-recording-stage"));
  if (reference_) reference_->setParent(this);
  column_ = new QWidget(this);
  column_->setObjectName(QStringLiteral("follow-selfie-column"));
  toggle_ = new QPushButton(column_);
  toggle_->setObjectName(QStringLiteral("follow-selfie-toggle"));
  toggle_->setCursor(Qt::PointingHandCursor);
  toggle_->setFocusPolicy(Qt::NoFocus);
  toggle_->setFlat(true);
  toggle_->setIconSize(QSize(22, 22));
  toggle_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                        "QPushButton:hover { background: rgba(255, 255, 255, 30); }"));
  connect(toggle_, &QPushButton::clicked, this,
          [this] { koRunGuarded([this] { setExpanded(!expanded_); }, "selfie column toggle"); });
  // Needs column_ and toggle_ to exist; it sets the first icon and tooltip and runs the first
  // layout.
  setExpanded(true);
}

void FollowRecordingStage::setSelfiePreview(QWidget *preview) {
  // Without this return, passing the current preview again would schedule its deletion while it is
  // still in use.
  if (preview_ == preview) return;
  if (QWidget *old = preview_) {
    // Deleted from the event loop: the preview may be inside one of its own callbacks.
    old->hide();
    // With old as the context object, the timer is dropped if the widget is destroyed earlier, so
    // it isn't deleted twice.
    QTimer::singleShot(0, old, [old] { delete old; });
  }
  preview_ = preview;
  if (preview_) {
    preview_->setParent(column_);
    // setParent() hides a widget, so visibility must be set afterwards.
    preview_->setVisible(expanded_);
  }
  place();
}

void FollowRecordingStage::setExpanded(bool expanded) {
  expanded_ = expanded;
  toggle_->setIcon(koGlyphIcon(expanded ? KoGlyph::CameraOff : KoGlyph::Camera, 22, Qt::white));
  toggle_->setToolTip(expanded ? QStringLiteral("收起自拍画面（继续录制）") : QStringLiteral("展开自拍画面"));
  toggle_->setAccessibleName(toggle_->toolTip());
  // Hidden, not closed: the camera keeps running and so does a recording.
  if (preview_) preview_->setVisible(expanded);
  place();
  // Emitted after the layout, even when the state was already the same.
  emit columnChanged();
}

QRect FollowRecordingStage::referenceRect() const {
  const FollowStageColumn c = column(width(), height(), expanded_);
  return QRect(0, 0, std::max(0, width() - c.width), height());
}

void FollowRecordingStage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  place();
}

void FollowRecordingStage::place() {
  const FollowStageColumn c = column(width(), height(), expanded_);
  if (reference_) reference_->setGeometry(referenceRect());
  const int shownPreview = expanded_ ? c.previewHeight : 0;
  const int columnHeight = shownPreview + kToggleHeight;
  // Centred vertically: at 1000 x 600 expanded, the column is 225 + 48 = 273 high and sits at x
  // 820, y 163.
  column_->setGeometry(width() - c.width, std::max(0, (height() - columnHeight) / 2), c.width, columnHeight);
  if (preview_) preview_->setGeometry(0, 0, c.width, shownPreview);
  toggle_->setGeometry(0, shownPreview, c.width, kToggleHeight);
}
