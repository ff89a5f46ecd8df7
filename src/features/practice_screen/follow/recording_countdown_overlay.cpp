/*
 * Covers its area with a dim layer, a title and a one-second ring while a recording counts down or
 * starts, and shows only a small pill while it records. setState() drives everything: it stores
 * status and seconds, chooses what is visible, restarts the ring and lays the parts out through
 * place(). blocksInput() is the one rule behind the dimming, the panel and the mouse handling. The
 * ring runs on its own clock between two calls, and the cancel button only calls the callback, so
 * the overlay changes when its owner sets a new state.
 */
#include "features/practice_screen/follow/recording_countdown_overlay.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "features/practice_screen/practice_screen.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_spinner.h"

namespace {
const QColor kRecordRed = QColor::fromRgba(kPracticeMetrics.recordRed);
constexpr int kSecondMs = 1000;
}  // namespace

// The ring: an arc running from full to empty over one second around the seconds.
class RecordingCountdownOverlay::Ring : public QWidget {
 public:
  explicit Ring(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner = new KoSpinner(28, this);
    spinner->hide();
    // About 60 repaints a second (1000 / 16 = 62.5).
    tick.setInterval(16);
    connect(&tick, &QTimer::timeout, this, [this] {
      // The timer stops itself after one second, and the update that follows paints the arc empty.
      if (clock.elapsed() >= kSecondMs) tick.stop();
      update();
    });
  }
  void show(int seconds, bool counting) {
    seconds_ = seconds;
    counting_ = counting;
    spinner->setVisible(!counting);
    setAccessibleName(counting ? QStringLiteral("准备录制，") + QString::number(seconds)
                               : QStringLiteral("正在准备录制"));
    // Restarted even without animation, because paintEvent() reads the elapsed time in both cases.
    clock.restart();
    // With reduced motion the arc jumps: no animation timer.
    if (counting && style()->styleHint(QStyle::SH_Widget_Animation_Duration) > 0) {
      tick.start();
    } else {
      tick.stop();
    }
    update();
  }
  void resizeEvent(QResizeEvent *) override {
    spinner->move((width() - spinner->width()) / 2, (height() - spinner->height()) / 2);
  }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // The pen is centred on the outline, so the box is inset by half a stroke to keep the ring
    // uncut. For a side of 140 the stroke is 7 and the box is 133 wide, starting 3.5 in.
    const qreal stroke = std::max<qreal>(3, side / 20);
    const QRectF box(QPointF((width() - side) / 2 + stroke / 2, (height() - side) / 2 + stroke / 2),
                     QSizeF(side - stroke, side - stroke));
    p.setPen(QPen(QColor(255, 255, 255, 60), stroke));
    p.drawEllipse(box);
    // Full by default, also while the spinner shows. While the timer runs it shrinks with the
    // clock, so 250 ms leave 0.75; with the timer stopped, a repaint after a full second draws it
    // empty.
    qreal left = 1.0;
    if (counting_ && tick.isActive()) left = 1.0 - std::clamp(clock.elapsed() / qreal(kSecondMs), 0.0, 1.0);
    if (counting_ && !tick.isActive() && clock.isValid() && clock.elapsed() >= kSecondMs) left = 0.0;
    p.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, from three o'clock and counter-clockwise, so 90 *
    // 16 is the top. With 0.75 left the span is 4320, or 270 degrees.
    p.drawArc(box, 90 * 16, int(360 * 16 * left));
    if (counting_) {
      QFont font = currentKolvaneTheme().font(int(side * 0.57 * 0.62), QFont::Bold);
      // The pixel size replaces the size asked of the theme: a side of 140 gives 55, and tiny
      // rings keep at least 8.
      font.setPixelSize(std::max(8, int(side * 0.57 * 0.7)));
      p.setFont(font);
      p.drawText(rect(), Qt::AlignCenter, QString::number(seconds_));
    }
  }

  KoSpinner *spinner;
  QTimer tick;
  QElapsedTimer clock;
  int seconds_ = 0;
  bool counting_ = false;
};

QWidget *RecordingCountdownOverlay::ring() const { return ring_; }

// A height of 250 gives 107; from 326 on the ring stays at 140.
int RecordingCountdownOverlay::ringSize(int height) { return std::min(int(height * 0.43), 140); }

RecordingCountdownOverlay::RecordingCountdownOverlay(std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), onCancel_(std::move(onCancel)) {
  setObjectName(QStringLiteral("recording-countdown-overlay"));
  const KolvaneTheme &theme = currentKolvaneTheme();

  panel_ = new QWidget(this);
  panel_->setObjectName(QStringLiteral("recording-countdown-panel"));
  auto *column = new QVBoxLayout(panel_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  title_ = new QLabel(QStringLiteral("准备录制"), panel_);
  title_->setAlignment(Qt::AlignCenter);
  title_->setFont(theme.font(20, QFont::Bold));
  title_->setStyleSheet(QStringLiteral("color: white;"));
  ring_ = new Ring(panel_);
  hint_ = new QLabel(panel_);
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setFont(theme.font(13));
  hint_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.placeholderOnDark.name()));
  cancel_ = new QPushButton(QStringLiteral("取消录制"), panel_);
  cancel_->setObjectName(QStringLiteral("recording-countdown-cancel"));
  cancel_->setMinimumSize(112, 44);
  cancel_->setCursor(Qt::PointingHandCursor);
  cancel_->setIcon(koGlyphIcon(KoGlyph::Close, 16, Qt::white));
  cancel_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,40);"
                                        " border: 1px solid rgba(255,255,255,120); border-radius: 21px; padding: 10px 18px; min-height: 20px; }"
                                        "QPushButton:hover { background: rgba(255,255,255,70); }"));
  connect(cancel_, &QPushButton::clicked, this, [this] {
    koRunGuarded([this] { if (onCancel_) onCancel_(); }, "countdown cancel");
  });
  column->addWidget(title_);
  column->addWidget(ring_, 0, Qt::AlignHCenter);
  column->addWidget(hint_);
  column->addWidget(cancel_, 0, Qt::AlignHCenter);

  pill_ = new QWidget(this);
  pill_->setObjectName(QStringLiteral("recording-pill"));
  pill_->setAccessibleName(QStringLiteral("录制中"));
  pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
  pill_->setStyleSheet(QStringLiteral("#recording-pill { background: rgba(211, 47, 47, 230); border-radius: 14px; }"));
  pill_->setAttribute(Qt::WA_StyledBackground);
  auto *pillRow = new QHBoxLayout(pill_);
  pillRow->setContentsMargins(10, 4, 12, 4);
  pillRow->setSpacing(6);
  auto *dot = new QLabel(pill_);
  dot->setPixmap(koGlyphIcon(KoGlyph::Record, 12, Qt::white).pixmap(12, 12));
  auto *pillText = new QLabel(QStringLiteral("录制中"), pill_);
  pillText->setFont(theme.font(12, QFont::Bold));
  pillText->setStyleSheet(QStringLiteral("color: white;"));
  pillRow->addWidget(dot);
  pillRow->addWidget(pillText);
  // Runs last because it touches the panel, the ring and the pill, and it hides both layers at the
  // start.
  setState(RecordingStatus::idle, 0);
}

bool RecordingCountdownOverlay::blocksInput() const {
  return status_ == RecordingStatus::countdown || status_ == RecordingStatus::starting;
}

void RecordingCountdownOverlay::setState(RecordingStatus status, int seconds) {
  // Compared before the fields are overwritten. A repeated call with the same values must not
  // restart the ring, or its arc would jump back to full.
  const bool changed = status != status_ || seconds != seconds_;
  status_ = status;
  seconds_ = seconds;
  const bool layer = blocksInput();
  // Outside the countdown and the start, clicks pass through to what lies beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents, !layer);
  panel_->setVisible(layer);
  pill_->setVisible(status == RecordingStatus::recording);
  if (layer) {
    // A countdown with 0 seconds left shows the spinner instead of a zero, while cancelling stays
    // possible.
    const bool counting = status == RecordingStatus::countdown && seconds >= 1;
    hint_->setText(status == RecordingStatus::countdown ? QStringLiteral("倒数结束后，音乐与录制一起开始")
                                                        : QStringLiteral("正在启动录制…"));
    cancel_->setVisible(status == RecordingStatus::countdown);
    if (changed) ring_->show(seconds, counting);
  }
  place();
  update();
}

void RecordingCountdownOverlay::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  place();
}

void RecordingCountdownOverlay::place() {
  const int ring = ringSize(height());
  // The ring gets its size first, since the panel's size hint depends on it.
  ring_->setFixedSize(ring, ring);
  panel_->adjustSize();
  // Scaled down to fit: here, kept inside by width.
  const QSize size = panel_->sizeHint().boundedTo(this->size());
  panel_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  pill_->adjustSize();
  pill_->move(12, 12);
}

void RecordingCountdownOverlay::paintEvent(QPaintEvent *) {
  if (!blocksInput()) return;
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 0x99));
}
