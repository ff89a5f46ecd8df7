#include "host_window.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include "local_files_channel.h"
#include "ui/widgets/desktop_window_frame.h"
#include "window_commands.h"

namespace {
constexpr int kResizeBorder = 6;
}

HostWindow::HostWindow(HostSettings settings, AppEntryPoint entry)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), settings_(std::move(settings)), entry_(std::move(entry)) {
  setObjectName(QStringLiteral("kolvane-host-window"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

HostWindow::~HostWindow() { onDestroying(); }

bool HostWindow::open(const QString &title, QPoint origin, QSize size) {
  onDestroying();
  setWindowTitle(title);
  // Logical pixels: Qt scales them for the screen.
  setGeometry(QRect(origin, size));
  winId();
  if (!windowHandle()) return false;
  windowHandle()->installEventFilter(this);
  return onCreated();
}

bool HostWindow::onCreated() {
  messenger_ = std::make_unique<BinaryMessenger>();
  AppLaunch launch;
  launch.arguments = settings_.arguments;
  launch.messenger = messenger_.get();
  launch.plugins = settings_.plugins;
  QWidget *content = entry_ ? entry_(std::move(launch)) : nullptr;
  if (!content) return false;
  content_ = content;
  installLocalFilesChannel(messenger_.get(), this);
  MethodChannel(messenger_.get(), QStringLiteral("com.tessaroy.dance/window"))
      .setMethodCallHandler(windowCommandHandler(std::make_shared<QtWindowCommandTarget>(this)));
  layout()->addWidget(content_);
  content_->setFocus();
  showAtFirstFrame();
  return true;
}

void HostWindow::showAtFirstFrame() {
  // The window stays hidden until the app's first frame has been painted.
  QPointer<HostWindow> self = this;
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->content_) return;
    self->layout()->activate();
    const QPixmap frame = self->content_->grab();
    if (frame.isNull()) return;
    self->showNormal();
    qDebug() << "first frame shown";
    emit self->firstFrameShown();
    // The taskbar icon comes after the first frame, decoded and scaled on a worker while
    // the library loads. Taskbars show it at 256 px at most.
    const QString iconPath = self->settings_.dataDir + QStringLiteral("/") + kAppIconShownAsset;
    QtConcurrent::run([iconPath] {
      QList<QImage> sizes;
      const QImage image(iconPath);
      if (image.isNull()) return sizes;
      for (int size : {256, 64, 32}) sizes.append(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      return sizes;
    }).then(self.data(), [self](const QList<QImage> &sizes) {
      if (!self || sizes.isEmpty()) return;
      QIcon icon;
      for (const QImage &image : sizes) icon.addPixmap(QPixmap::fromImage(image));
      self->setWindowIcon(icon);
    });
  });
}

void HostWindow::onDestroying() {
  if (messenger_) {
    messenger_->setHandler(QStringLiteral("com.tessaroy.dance/window"), {});
    messenger_->setHandler(kLocalFilesChannelName, {});
  }
  // The app's widgets go before the messenger they talk to.
  delete content_;
  messenger_.reset();
}

void HostWindow::closeEvent(QCloseEvent *event) {
  // The app may hold the close back until its work in flight has stopped; it closes
  // the window again then.
  if (content_) {
    QCloseEvent ask;
    QCoreApplication::sendEvent(content_, &ask);
    if (!ask.isAccepted()) {
      event->ignore();
      return;
    }
  }
  QWidget::closeEvent(event);
  if (event->isAccepted() && quitWhenClosed_) QCoreApplication::exit(0);
}

Qt::Edges HostWindow::edgesAt(QPointF p) const {
  Qt::Edges edges;
  if (isMaximized() || isFullScreen()) return edges;
  if (p.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (p.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
  if (p.y() < kResizeBorder) edges |= Qt::TopEdge;
  if (p.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
  if (!edges) return edges;
  // The band lies over the content: buttons (the title bar's controls) and sliders
  // (scroll bars) under it keep their clicks.
  for (QWidget *w = childAt(p.toPoint()); w && w != this; w = w->parentWidget()) {
    if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSlider *>(w)) return {};
  }
  return edges;
}

bool HostWindow::eventFilter(QObject *watched, QEvent *event) {
  // Resizing from the edges of the frameless window: the window sees every
  // pointer event before its widgets do.
  if (watched == windowHandle()) {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
      auto *mouse = static_cast<QMouseEvent *>(event);
      const Qt::Edges edges = edgesAt(mouse->position());
      if (event->type() == QEvent::MouseButtonPress) {
        if (edges && mouse->button() == Qt::LeftButton) {
          windowHandle()->startSystemResize(edges);
          return true;
        }
      } else if (mouse->buttons() == Qt::NoButton) {
        if (edges) {
          Qt::CursorShape shape = Qt::SizeHorCursor;
          if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) shape = Qt::SizeFDiagCursor;
          else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) shape = Qt::SizeBDiagCursor;
          else if (edges & (Qt::TopEdge | Qt::BottomEdge)) shape = Qt::SizeVerCursor;
          windowHandle()->setCursor(shape);
          edgeCursor_ = true;
        } else if (edgeCursor_) {
          QWidget *under = childAt(mouse->position().toPoint());
          windowHandle()->setCursor(under ? under->cursor() : cursor());
          edgeCursor_ = false;
        }
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}
