// Closing the window while an import copies its video: the copy stops, nothing of it
// stays in the library, the index is as it was, and the program's loop ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include "app/kolvane_app.h"
#include "features/media_library/import_video_screen.h"
#include "features/media_library/library_screen_fixture.h"
#include "host_main.h"
#include "support/file_fixtures.h"

namespace {

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

}  // namespace

TEST(HostExit, CloseDuringAnImportStopsTheCopyAndLeavesTheLibraryAsItWas) {
  fixtures::LibraryRig rig;
  fixtures::runTask(rig.packs.load());
  rig.import(QStringLiteral("已有"));
  const QString videos = rig.root + QStringLiteral("/pack_videos");
  const QString index = rig.root + QStringLiteral("/packs_index.json");
  const QStringList videosBefore = filesIn(videos);
  const QByteArray indexBefore = fixtures::readAll(index);

  // Large, so that the close may land inside the copy; sparse, so making it costs
  // nothing. Wherever it lands in the import, the outcome is the same.
  const QString big = rig.dir.filePath(QStringLiteral("src/大视频.mp4"));
  {
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(512) << 20));
  }
  rig.picker->answers.push_back(std::optional<QString>(big));

  QPointer<ImportVideoScreen> screen;
  bool closeSent = false;
  QTimer driver;
  AppEntryPoint entry = [&](AppLaunch launch) -> QWidget * {
    KolvaneAppConfig config;
    config.messenger = launch.messenger;
    config.repository = &rig.packs;
    config.makeTakes = [&] { return &rig.takes; };
    config.home = [&](KolvaneApp *) -> QWidget * {
      ImportVideoDeps deps;
      deps.packs = &rig.packs;
      deps.picker = rig.picker;
      screen = new ImportVideoScreen(std::move(deps));
      return screen;
    };
    config.beforeExit = [&]() -> QCoro::Task<void> { return rig.packs.stopForExit(); };
    auto *app = new KolvaneApp(std::move(config));
    // Pick, press the main button, and close the window while the import runs.
    QObject::connect(&driver, &QTimer::timeout, [&, messenger = launch.messenger] {
      if (!screen || closeSent) return;
      if (!screen->state()->pickedPath()) {
        if (screen->repickButton()->isHidden() && screen->pickButton()->isVisible()) screen->pickButton()->click();
        return;
      }
      screen->saveButton()->click();
      if (!screen->state()->isBusy()) return;
      closeSent = true;
      MethodChannel(messenger, QStringLiteral("com.tessaroy.dance/window")).invokeMethod(QStringLiteral("close"));
    });
    driver.start(1);
    return app;
  };
  // Ends the loop (and fails) should the window never close.
  bool timedOut = false;
  QTimer::singleShot(60000, [&] {
    timedOut = true;
    QCoreApplication::exit(3);
  });
  EXPECT_EQ(runHost(HostSettings{}, entry), 0);
  driver.stop();
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(closeSent);
  // The copy's worker has nothing left to do.
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
  EXPECT_EQ(filesIn(videos), videosBefore);
  EXPECT_EQ(fixtures::readAll(index), indexBefore);
  EXPECT_TRUE(rig.packs.isStopping());
}
