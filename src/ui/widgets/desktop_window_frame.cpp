/*
 * Draws the window's title bar and turns pointer input on it into one-word commands for the host.
 * The frame stacks a bar of fixed height above an overlay host that takes the remaining space; the
 * bar holds a drag area and three buttons. Both kinds of widget end in
 * DesktopWindowFrame::command, which starts a coroutine on the channel and does not wait for it.
 * Since no answer comes back to the widgets, they keep only pointer state such as pressed or
 * hovered.
 */
#include "ui/widgets/desktop_window_frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/app_paths.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_overlay.h"

namespace {

// Both parameters are taken by value because they must live in the coroutine frame: the caller
// returns at the first suspension, and a reference to its string could dangle. Nobody awaits the
// task, so failures have to end here.
QCoro::Task<void> sendIgnoringErrors(MethodChannel channel, QString method) {
  try {
    co_await channel.invokeMethod(method);
  } catch (const PlatformException &) {
    // The host did not do it; the window stays as it is.
  } catch (const MissingPluginException &) {
  } catch (const std::exception &e) {
    qDebug() << "window command" << method << "failed:" << e.what();
  }
}

// The free part of the bar: icon, name and tagline; it catches every pointer
// inside it, also over empty space.
class DragArea : public QWidget {
 public:
  explicit DragArea(DesktopWindowFrame *frame) : QWidget(frame), frame_(frame), icon_(loadAppIcon()) {
    setObjectName(QStringLiteral("window-drag-area"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(0);
  }
  // Asks for no width and lives off the row's stretch: in a 600 px bar, three buttons of 46 px
  // leave it 462.
  QSize sizeHint() const override { return {0, DesktopWindowFrame::kBarHeight}; }
  QSize minimumSizeHint() const override { return {0, DesktopWindowFrame::kBarHeight}; }

 protected:
  void mousePressEvent(QMouseEvent *event) override {
    event->accept();
    if (event->button() == Qt::LeftButton) {
      pressPos_ = event->position();
      pressed_ = true;
      // Reset on press as well as on release, so a drag whose release never arrived cannot block
      // the next one.
      dragging_ = false;
    } else if (event->button() == Qt::RightButton) {
      pressed_ = false;
      frame_->command(QStringLiteral("menu"));
    }
  }
  void mouseMoveEvent(QMouseEvent *event) override {
    event->accept();
    // One press sends at most one drag command; further moves are dropped until a release or a new
    // press resets the flags.
    if (!pressed_ || dragging_) return;
    // The distance is horizontal plus vertical: with a threshold of 10, 6 across and 4 down is
    // enough. Smaller movements send nothing.
    if ((event->position() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
      dragging_ = true;
      frame_->command(QStringLiteral("drag"));
    }
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    event->accept();
    pressed_ = false;
    dragging_ = false;
  }
  void mouseDoubleClickEvent(QMouseEvent *event) override {
    event->accept();
    if (event->button() == Qt::LeftButton) {
      // Qt delivers the double click in place of the second press. Clearing the flag keeps a move
      // before the release from also starting a drag.
      pressed_ = false;
      frame_->command(QStringLiteral("maximize"));
    }
  }
  void paintEvent(QPaintEvent *) override {
    const KolvaneTheme &theme = currentKolvaneTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int right = width() - 16;
    qreal x = 16;
    p.setClipRect(QRect(0, 0, std::max(0, right), height()));
    if (!icon_.isNull()) {
      const QRectF box(x, (height() - 20) / 2.0, 20, 20);
      QPainterPath clip;
      clip.addRoundedRect(box, 5, 5);
      p.save();
      p.setClipPath(clip, Qt::IntersectClip);
      p.drawPixmap(box, icon_, QRectF(icon_.rect()));
      p.restore();
    }
    // Advanced even without an icon, so the name starts at 16 + 20 + 9 = 45 in either case.
    x += 20 + 9;
    const QFont nameFont = theme.font(12, QFont::DemiBold);
    const QString name = QStringLiteral("Kolvane");
    p.setFont(nameFont);
    p.setPen(theme.palette.mainText);
    const int nameW = QFontMetrics(nameFont).horizontalAdvance(name);
    p.drawText(QRectF(x, 0, nameW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    x += nameW + 14;
    // The tagline on one line, fading out at the right edge when it does not fit.
    const QFont tagFont = theme.font(11);
    const int tagW = QFontMetrics(tagFont).horizontalAdvance(kAppTagline);
    const qreal room = right - x;
    if (room <= 0) return;
    // The tagline gets its own transparent layer because the fade below erases what is already
    // painted, and on the widget's painter that would hit the bar too. The layer is sized in
    // device pixels to stay sharp: 200 by 38 at ratio 1.5 gives 300 by 57.
    QImage layer(QSize(int(std::ceil(room)), height()) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
      QPainter lp(&layer);
      lp.setRenderHint(QPainter::TextAntialiasing);
      lp.setFont(tagFont);
      lp.setPen(theme.palette.mutedText);
      lp.drawText(QRectF(0, 0, tagW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, kAppTagline);
      if (tagW > room) {
        const qreal fade = std::min<qreal>(room, 28);
        QLinearGradient g(room - fade, 0, room, 0);
        g.setColorAt(0, Qt::black);
        g.setColorAt(1, Qt::transparent);
        // DestinationIn multiplies the text by the gradient's alpha and ignores its colour, so
        // black means keep. With 100 px of room the text is full up to 72 and gone at 100; with
        // less than 28 px the whole width fades.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.fillRect(QRectF(room - fade, 0, fade, height()), g);
      }
    }
    p.drawImage(QPointF(x, 0), layer);
  }

 private:
  // Not owned: the frame is an ancestor of this widget and destroys it.
  DesktopWindowFrame *frame_;
  QPixmap icon_;
  QPointF pressPos_;
  bool pressed_ = false;
  bool dragging_ = false;
};

// One of the three buttons: 46 by 38, flat and square, the icon at 16.
class WindowControl : public QAbstractButton {
 public:
  WindowControl(KoGlyph icon, const QString &label, const QString &command, bool destructive, QWidget *parent)
      : QAbstractButton(parent), icon_(icon), destructive_(destructive) {
    setObjectName(QStringLiteral("window-") + command);
    setAccessibleName(label);
    // 46 wide, giving way only once the name and tagline have none left.
    setFixedHeight(DesktopWindowFrame::kBarHeight);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setMinimumWidth(0);
    // Clicking a window button leaves the keyboard focus where it was in the content.
    setFocusPolicy(Qt::NoFocus);
  }
  QSize sizeHint() const override { return {46, DesktopWindowFrame::kBarHeight}; }
  QSize minimumSizeHint() const override { return {0, DesktopWindowFrame::kBarHeight}; }
  QColor colour() const {
    const KolvanePalette &p = currentKolvaneTheme().palette;
    return destructive_ ? p.error : p.mutedText;
  }

 protected:
  void enterEvent(QEnterEvent *e) override {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
  }
  void leaveEvent(QEvent *e) override {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
  }
  void mousePressEvent(QMouseEvent *e) override {
    QAbstractButton::mousePressEvent(e);
    // QAbstractButton ignores presses of buttons other than the left one; accepting them here
    // keeps them from travelling on to the parent widgets.
    e->accept();
  }
  void mouseDoubleClickEvent(QMouseEvent *e) override {
    // A double click on a button is two presses of the button, never the bar's.
    QAbstractButton::mousePressEvent(e);
    e->accept();
  }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    if (hovered_ || isDown()) {
      QColor ink = colour();
      ink.setAlphaF(isDown() ? 0.16 : 0.08);
      p.fillRect(rect(), ink);
    }
    paintKoGlyph(p, QRectF((width() - 16) / 2.0, (height() - 16) / 2.0, 16, 16), icon_, colour());
  }

 private:
  KoGlyph icon_;
  bool destructive_;
  bool hovered_ = false;
};

}  // namespace

QPixmap loadAppIcon() {
  const QImage icon(executableDir() + QStringLiteral("/data/") + kAppIconShownAsset);
  if (icon.isNull()) return {};
  // Scaled once for a 20 px box at up to 3x pixel ratio.
  return QPixmap::fromImage(icon.scaled(60, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

DesktopWindowFrame::DesktopWindowFrame(BinaryMessenger *messenger, QWidget *child, QWidget *parent)
    : QWidget(parent), channel_(messenger, kWindowChannelName) {
  setObjectName(QStringLiteral("desktop-window-frame"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("window-title-bar"));
  bar_->setFixedHeight(kBarHeight);
  auto *row = new QHBoxLayout(bar_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The layout moves the drag area from the frame to the bar as its parent; the frame pointer it
  // keeps is for sending commands.
  row->addWidget(new DragArea(this), 1);
  struct Control {
    KoGlyph icon;
    QString label;
    QString command;
    bool destructive;
  };
  const Control controls[] = {
      {KoGlyph::Minimize, QStringLiteral("最小化"), QStringLiteral("minimize"), false},
      {KoGlyph::Maximize, QStringLiteral("最大化或还原"), QStringLiteral("maximize"), false},
      {KoGlyph::Close, QStringLiteral("关闭窗口"), QStringLiteral("close"), true},
  };
  for (const Control &c : controls) {
    auto *button = new WindowControl(c.icon, c.label, c.command, c.destructive, bar_);
    // Copied into the lambda, since the controls array is gone once the constructor returns,
    // before a click can arrive.
    const QString method = c.command;
    connect(button, &QAbstractButton::clicked, this, [this, method] { command(method); });
    row->addWidget(button);
  }
  column->addWidget(bar_);

  overlay_ = new KoOverlayHost(this);
  overlay_->setChild(child ? child : new QWidget);
  column->addWidget(overlay_, 1);
}

QWidget *DesktopWindowFrame::child() const { return overlay_->child(); }

void DesktopWindowFrame::command(const QString &method) { sendIgnoringErrors(channel_, method); }

// The bar's widgets paint no full background of their own, so this fill is what shows behind the
// icon, text and buttons.
void DesktopWindowFrame::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), currentKolvaneTheme().palette.raised);
}
