// The Kolvane program: makes the Qt application and runs the app in its window.
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "app/app_entry.h"
#include "features/playback/video_player_backends.h"
#include "infrastructure/media/follow_camera_controller.h"
#include "infrastructure/media/process_memory.h"
#include "host_main.h"

namespace {

struct HeldMessage {
  QtMsgType type;
  QByteArray file, function, category;
  int line;
  QString text;
};
std::vector<HeldMessage> *heldMessages = nullptr;

// While the application is being made, messages are held back; a fatal one (no
// display, no platform plugin) ends the program quietly with exit code 1.
void holdStartupMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (type == QtFatalMsg) std::_Exit(1);
  if (heldMessages) {
    heldMessages->push_back({type, context.file, context.function, context.category, context.line, text});
  }
}

}  // namespace

int main(int argc, char **argv) {
  returnLargeAllocationsToSystem();
  std::vector<std::string> arguments = collectEntryArguments(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kolvane"));

  std::vector<HeldMessage> held;
  heldMessages = &held;
  QtMessageHandler previous = qInstallMessageHandler(holdStartupMessage);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  heldMessages = nullptr;
  for (const HeldMessage &m : held) {
    const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(), m.category.constData());
    qt_message_output(m.type, context, m.text);
  }

  HostSettings settings;
  settings.dataDir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
  settings.arguments = std::move(arguments);
  // The native backends: the video player (libmpv) and the camera (Qt Multimedia).
  settings.plugins.videoPlayer = [](QObject *parent) -> QObject * {
    std::unique_ptr<VideoPlayerAdapter> player = createVideoPlayerBackend();
    player->setParent(parent);
    return player.release();
  };
  settings.plugins.camera = [](QObject *parent) -> QObject * { return new FollowCameraController(parent); };
  const int code = runHost(std::move(settings), kolvaneAppMain);
  app.reset();
  return code;
}
