// Closing the window while an import copies its video: the copy stops, nothing of it
// stays in the library, the index is as it was, and the program's loop ends.
#include <gtest/gtest.h>

#include <csignal>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include "app/kolvane_app.h"
#include "ui/widgets/desktop_window_frame.h"
#include "features/media_library/import_video_screen.h"
#include "features/media_library/library_screen_fixture.h"
#include "host_main.h"
#include "support/file_fixtures.h"

namespace {

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

// The app on the rig's library, stopping it for the exit as the real one does; `home`
// makes the first page.
KolvaneAppConfig appOn(fixtures::LibraryRig &rig, const AppLaunch &launch, HomePageFactory home) {
  KolvaneAppConfig config;
  config.messenger = launch.messenger;
  config.repository = &rig.packs;
  config.makeTakes = [&rig] { return &rig.takes; };
  config.home = std::move(home);
  config.beforeExit = [&rig]() -> QCoro::Task<void> { return rig.packs.stopForExit(); };
  return config;
}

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
    KolvaneAppConfig config = appOn(rig, launch, [&](KolvaneApp *) -> QWidget * {
      ImportVideoDeps deps;
      deps.packs = &rig.packs;
      deps.picker = rig.picker;
      screen = new ImportVideoScreen(std::move(deps));
      return screen;
    });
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

// A page that saves when it goes, as the practice page saves its progress.
class SavingPage : public QWidget {
 public:
  SavingPage(LocalPackRepository &packs, DancePack changed) : packs_(packs), changed_(std::move(changed)) {}
  ~SavingPage() override {
    auto saving = [](LocalPackRepository &packs, DancePack pack) -> QCoro::Task<void> {
      try {
        co_await packs.upsert(std::move(pack));
      } catch (const std::exception &e) {
        qWarning() << "last save failed:" << e.what();
      }
    };
    (void)saving(packs_, changed_);
  }

 private:
  LocalPackRepository &packs_;
  DancePack changed_;
};

// Closing the window with a page open: that page's last save lands before the library
// refuses writes for the exit.
TEST(HostExit, APagesLastSaveLandsBeforeTheExitStopsTheLibrary) {
  fixtures::LibraryRig rig;
  fixtures::runTask(rig.packs.load());
  const DancePack pack = rig.import(QStringLiteral("练习中"));
  DancePack::Changes changes;
  changes.lastPositionMs = 4321;
  const DancePack changed = pack.copyWith(changes);

  bool closeSent = false;
  AppEntryPoint entry = [&](AppLaunch launch) -> QWidget * {
    KolvaneAppConfig config = appOn(rig, launch, [](KolvaneApp *) -> QWidget * { return new QWidget; });
    auto *app = new KolvaneApp(std::move(config));
    QTimer::singleShot(0, app, [&, app, messenger = launch.messenger] {
      app->navigator()->push(new SavingPage(rig.packs, changed));
      closeSent = true;
      MethodChannel(messenger, QStringLiteral("com.tessaroy.dance/window")).invokeMethod(QStringLiteral("close"));
    });
    return app;
  };
  bool timedOut = false;
  QTimer::singleShot(60000, [&] {
    timedOut = true;
    QCoreApplication::exit(3);
  });
  EXPECT_EQ(runHost(HostSettings{}, entry), 0);
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(closeSent);
  const QByteArray index = fixtures::readAll(rig.root + QStringLiteral("/packs_index.json"));
  EXPECT_TRUE(index.contains("\"lastPositionMs\":4321")) << index.toStdString();
}

// Closing an app with nothing in flight, every way a user or the session can: the exit
// step ends at once, and the window must still close and the loop end with 0.
TEST(HostExit, AnIdleAppClosesFromItsFrameTheWindowManagerAndSigterm) {
  enum class Way { frameButton, windowCloseEvent, sigterm };
  struct Case {
    const char *name;
    bool withPacks;
    Way way;
  };
  const Case cases[] = {
      {"empty library, frame's close button", false, Way::frameButton},
      {"packs, frame's close button", true, Way::frameButton},
      {"empty library, window manager's close", false, Way::windowCloseEvent},
      {"packs, window manager's close", true, Way::windowCloseEvent},
      {"empty library, SIGTERM", false, Way::sigterm},
      {"packs, SIGTERM", true, Way::sigterm},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::LibraryRig rig;
    fixtures::runTask(rig.packs.load());
    if (c.withPacks) rig.import(QStringLiteral("已有"));
    QPointer<KolvaneApp> shown;
    bool closeSent = false;
    AppEntryPoint entry = [&](AppLaunch launch) -> QWidget * {
      KolvaneAppConfig config = appOn(rig, launch, [](KolvaneApp *) -> QWidget * { return new QWidget; });
      config.load = [&]() -> QCoro::Task<void> { return rig.packs.load(); };
      auto *app = new KolvaneApp(std::move(config));
      shown = app;
      return app;
    };
    // Once the home page is up, close the way the case says.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (closeSent || !shown || !shown->homePage() || !shown->window()->isVisible()) return;
      closeSent = true;
      switch (c.way) {
        case Way::frameButton:
          shown->frame()->findChild<QAbstractButton *>(QStringLiteral("window-close"))->click();
          break;
        case Way::windowCloseEvent:
          shown->window()->windowHandle()->close();
          break;
        case Way::sigterm:
          ::kill(::getpid(), SIGTERM);
          break;
      }
    });
    driver.start(5);
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      timedOut = true;
      QCoreApplication::exit(3);
    });
    guard.start(30000);
    EXPECT_EQ(runHost(HostSettings{}, entry), 0);
    driver.stop();
    guard.stop();
    EXPECT_TRUE(closeSent);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(rig.packs.isStopping());
  }
  // The host's handler went with its loop: the default action is back.
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}
