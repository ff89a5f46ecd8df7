/*
 * Shows the playing position and lets the user drag it. ScrubSlider turns mouse input into
 * dragStarted, dragMoved and dragEnded; PracticeTimeline passes these to the state as beginScrub,
 * previewScrub and endScrub, except while recording. In the other direction refresh() reads the
 * state and moves the handles through display(), which leaves a handle alone while it is being
 * dragged. TimelineMarks is an overlay on the main slider that paints the A and B marks. The
 * second slider covers just the active loop, and loopStartMs_ turns its offsets back into
 * positions.
 */
#include "features/practice_screen/transport/practice_timeline.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_text.h"
#include "ui/widgets/ko_guard.h"

namespace {

constexpr const PracticeScreenMetrics &M = kPracticeMetrics;

// QSlider works in int while positions are 64-bit. Negative values become 0, and anything beyond
// INT_MAX milliseconds, nearly 25 days, stops there instead of wrapping round.
int clampInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, INT_MAX)); }

QLabel *timeLabel(QWidget *parent) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *label = new QLabel(practiceTime(0), parent);
  label->setFont(theme.font(M.timeLabelSize, QFont::Medium));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.secondaryText.name()));
  label->setMinimumWidth(M.timeLabelWidth);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

ScrubSlider::ScrubSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
  setFocusPolicy(Qt::NoFocus);
  setMinimumHeight(M.sliderHeight);
  setCursor(Qt::PointingHandCursor);
  // An empty range makes the press handler refuse drags until display() supplies a length.
  setRange(0, 0);
}

void ScrubSlider::display(std::int64_t top, std::int64_t value) {
  const int max = clampInt(top);
  // The maximum has to come before the value, because QSlider limits a value to its current range:
  // 5000 set on a 0..0 slider would end up as 0.
  if (maximum() != max) setMaximum(max);
  // During a drag the mouse owns the handle, and a refresh must not pull it back to the playing
  // position. setValue() does not emit the drag signals, so showing a position does not cause a
  // seek.
  if (!dragging_) setValue(std::clamp(clampInt(value), 0, max));
}

// The handle's centre travels over the width less one handle, starting half a handle in. With 200
// pixels of travel and a range of 0..10000, a press 50 pixels into the travel gives 2500.
// Positions beyond either end give the minimum or maximum, and the lower bound of 1 keeps the span
// positive on a very narrow slider.
int ScrubSlider::valueAt(int x) const {
  const int span = std::max(1, width() - M.sliderHandle);
  return QStyle::sliderValueFromPosition(minimum(), maximum(), x - M.sliderHandle / 2, span);
}

void ScrubSlider::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
    event->ignore();
    return;
  }
  event->accept();
  // Set before dragStarted goes out, so a refresh triggered by that signal already leaves the
  // handle alone.
  dragging_ = true;
  setSliderDown(true);
  koRunGuarded([this] { emit dragStarted(); }, "timeline drag start");
  setValue(valueAt(event->position().toPoint().x()));
  // Sent even when the press did not change the value, so a plain click also previews its spot.
  // Receivers can count on dragStarted coming first.
  koRunGuarded([this] { emit dragMoved(value()); }, "timeline drag");
}

void ScrubSlider::mouseMoveEvent(QMouseEvent *event) {
  if (!dragging_) return;
  event->accept();
  const int v = valueAt(event->position().toPoint().x());
  // Vertical movement, or several pixels that share one value on a short range, would otherwise
  // repeat the same preview.
  if (v == value()) return;
  setValue(v);
  koRunGuarded([this] { emit dragMoved(value()); }, "timeline drag");
}

void ScrubSlider::mouseReleaseEvent(QMouseEvent *event) {
  if (!dragging_) return;
  event->accept();
  setValue(valueAt(event->position().toPoint().x()));
  // Cleared after the final value is set but before dragEnded goes out, so a refresh caused by the
  // seek can move the handle again.
  dragging_ = false;
  setSliderDown(false);
  koRunGuarded([this] { emit dragEnded(value()); }, "timeline drag end");
}

TimelineMarks::TimelineMarks(QWidget *parent) : QWidget(parent) {
  // Lets presses fall through to the slider underneath, which the overlay would otherwise block.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // The overlay is in no layout, so it watches its parent's resize events to follow its size. The
  // parent is used without a test and must not be null.
  parent->installEventFilter(this);
}

bool TimelineMarks::eventFilter(QObject *watched, QEvent *event) {
  // The marks span the track the handle's centre travels along.
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    const QWidget *slider = parentWidget();
    // Uses the same half-handle inset and reduced width as ScrubSlider::valueAt(), so a mark lies
    // where the handle's centre stands at that time. Change the two together.
    setGeometry(M.sliderHandle / 2, 0, std::max(0, slider->width() - M.sliderHandle), slider->height());
  }
  return QWidget::eventFilter(watched, event);
}

void TimelineMarks::setMarks(std::int64_t durationMs, std::optional<std::int64_t> aMs, std::optional<std::int64_t> bMs) {
  if (durationMs == durationMs_ && aMs == aMs_ && bMs == bMs_) return;
  durationMs_ = durationMs;
  aMs_ = aMs;
  bMs_ = bMs;
  update();
}

// Gives one x per mark that is set, in A, B order. A duration of 0 or less yields none, which also
// avoids dividing by it. Marks beyond the end are held at the right edge.
QList<double> TimelineMarks::markXs() const {
  QList<double> xs;
  if (durationMs_ <= 0) return xs;
  for (const auto &mark : {aMs_, bMs_}) {
    if (!mark) continue;
    const double f = std::clamp(static_cast<double>(*mark) / static_cast<double>(durationMs_), 0.0, 1.0);
    // With a width of 200, a mark at 2500 of 10000 gives 0.25 * 200 - 0.5 = 49.5.
    xs.append(f * width() - 0.5);
  }
  return xs;
}

void TimelineMarks::paintEvent(QPaintEvent *) {
  const QList<double> xs = markXs();
  if (xs.isEmpty()) return;
  QPainter p(this);
  QColor colour = practiceColour(M.markColour);
  colour.setAlphaF(M.markOpacity);
  const double top = M.markVerticalInset, h = std::max(0, height() - 2 * M.markVerticalInset);
  // The added 0.5 cancels the one taken off in markXs(), so a mark computed as 49.5 is painted as
  // a bar centred on 50.
  for (double x : xs) p.fillRect(QRectF(x - M.markWidth / 2.0 + 0.5, top, M.markWidth, h), colour);
}

PracticeTimeline::PracticeTimeline(PracticeScreenState *state, bool compact, QWidget *parent)
    : QWidget(parent), state_(state) {
  setObjectName(compact ? QStringLiteral("practice-timeline-compact") : QStringLiteral("practice-timeline-row"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(compact ? M.loopGapCompact : M.loopGap);

  auto *row = new QHBoxLayout;
  row->setSpacing(8);
  position_ = timeLabel(this);
  position_->setObjectName(QStringLiteral("practice-timeline-position"));
  slider_ = new ScrubSlider(this);
  slider_->setObjectName(QStringLiteral("practice_timeline"));
  slider_->setAccessibleName(QStringLiteral("播放进度"));
  marks_ = new TimelineMarks(slider_);
  duration_ = timeLabel(this);
  duration_->setObjectName(QStringLiteral("practice-timeline-duration"));
  row->addWidget(position_);
  row->addWidget(slider_, 1);
  row->addWidget(duration_);
  column->addLayout(row);

  loopRow_ = new QWidget(this);
  loopRow_->setObjectName(QStringLiteral("practice-loop-scrubber"));
  auto *loop = new QHBoxLayout(loopRow_);
  loop->setContentsMargins(0, 0, 0, 0);
  loop->setSpacing(8);
  const KolvaneTheme &theme = currentKolvaneTheme();
  const QString accent = practiceColour(M.loopActive).name();
  loopLabel_ = new QLabel(loopRow_);
  loopLabel_->setFixedWidth(M.loopLabelWidth);
  loopLabel_->setFont(theme.font(12, QFont::Black));
  loopLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(accent));
  loopA_ = timeLabel(loopRow_);
  loopSlider_ = new ScrubSlider(loopRow_);
  loopSlider_->setObjectName(QStringLiteral("practice-loop-slider"));
  loopSlider_->setAccessibleName(QStringLiteral("循环内进度"));
  loopSlider_->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: %1px; border-radius: 2px; }"
                                            "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                                            "QSlider::handle:horizontal { background: %2; }")
                                 .arg(M.loopTrack)
                                 .arg(accent));
  loopB_ = timeLabel(loopRow_);
  loop->addWidget(loopLabel_);
  loop->addWidget(loopA_);
  loop->addWidget(loopSlider_, 1);
  loop->addWidget(loopB_);
  column->addWidget(loopRow_);

  connect(slider_, &ScrubSlider::dragStarted, this, [this] {
    if (!state_->recordingActive()) state_->beginScrub();
  });
  connect(slider_, &ScrubSlider::dragMoved, this, [this](int value) {
    // Tested on each event and not just at the start, since recording may begin in the middle of a
    // drag.
    if (state_->recordingActive()) return;
    state_->previewScrub(std::chrono::milliseconds(value));
  });
  connect(slider_, &ScrubSlider::dragEnded, this, [this](int value) {
    if (state_->recordingActive()) return;
    state_->endScrub(std::chrono::milliseconds(value));
  });
  connect(loopSlider_, &ScrubSlider::dragStarted, this, [this] {
    if (!state_->recordingActive()) state_->beginScrub();
  });
  connect(loopSlider_, &ScrubSlider::dragMoved, this, [this](int value) {
    if (state_->recordingActive()) return;
    // The loop slider counts from the loop's start: with a loop starting at 8000, a value of 1500
    // previews 9500.
    state_->previewScrub(std::chrono::milliseconds(loopStartMs_ + value));
  });
  connect(loopSlider_, &ScrubSlider::dragEnded, this, [this](int value) {
    if (state_->recordingActive()) return;
    state_->endScrub(std::chrono::milliseconds(loopStartMs_ + value));
  });
  refresh();
}

// Pulls everything from the state. The position label shows the time as reported, while the slider
// gets it limited to 0..duration; with no known duration the slider is disabled at 0.
void PracticeTimeline::refresh() {
  const std::int64_t duration = std::max<std::int64_t>(0, state_->durationMs());
  const std::int64_t shown = state_->shownPositionMs();
  const bool inert = state_->recordingActive();
  position_->setText(practiceTime(shown));
  duration_->setText(practiceTime(duration));
  // The slider runs over whole milliseconds, so its value is position ÷ duration.
  slider_->display(duration, duration > 0 ? std::clamp<std::int64_t>(shown, 0, duration) : 0);
  slider_->setEnabled(!inert && duration > 0);
  const PracticeSession &session = state_->session();
  marks_->setMarks(duration, session.startMs(), session.endMs());

  const std::optional<LoopRange> range = state_->activeLoopRange();
  loopRow_->setVisible(range.has_value());
  if (range) {
    // Stored for the drag handlers, which need it to turn an offset into a position.
    loopStartMs_ = range->startMs;
    // At least 1, so the slider has a range to move in and the clamp below has ordered bounds; the
    // upper limit keeps the value within int.
    const std::int64_t span = std::clamp<std::int64_t>(range->endMs - range->startMs, 1, 1073741824);
    // For a loop of 8000..12000, position 9500 gives 1500, and 13000 is held at the end with 4000.
    const std::int64_t inLoop = std::clamp(shown, range->startMs, range->startMs + span) - range->startMs;
    loopLabel_->setText(session.loopMode() == PracticeLoopMode::eightCount ? QStringLiteral("8拍内") : QStringLiteral("循环内"));
    loopA_->setText(practiceTime(range->startMs));
    loopB_->setText(practiceTime(range->endMs));
    loopSlider_->display(span, inLoop);
    loopSlider_->setEnabled(!inert);
  }
}
