/*
 * Runs one application start from the launch record to an open practice page, in a home folder of
 * the test's own. The environment is set first, the root widget is built from the launch, and the
 * repository and library screen are used once loading has ended. One messenger carries the whole
 * test, so a handler put on it sees what the window frame sends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFontInfo>
#include <QLocale>

#include "app/app_entry.h"
#include "app/kolvane_app.h"
#include "features/media_library/local_pack_repository.h"
#include "features/media_library/media_library_screen.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "ui/widgets/page_navigator.h"
#include "infrastructure/channels/method_channel.h"
#include "support/run_task.h"
#include "ui/widgets/desktop_window_frame.h"

TEST(AppEntry, KeepsTheLaunchAppliesTheThemeAndStartsTheRoot) {
  // The library lives in the documents folder of a home of the test's own.
  QTemporaryDir home;
  // Both variables must be set before kolvaneAppMain() runs. Qt finds the documents folder through
  // HOME and through the user-dirs.dirs file under XDG_CONFIG_HOME, so a value left from the real
  // session could point the library elsewhere.
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral(".config")).toUtf8());
  const QString libraryRoot = QDir(home.path()).filePath(QStringLiteral("Documents/kolvane"));
  BinaryMessenger messenger;
  AppLaunch launch;
  launch.arguments = {"--x", "练习"};
  launch.messenger = &messenger;
  launch.plugins.camera = [](QObject *parent) { return new QObject(parent); };
  std::unique_ptr<QWidget> root(kolvaneAppMain(launch));
  ASSERT_NE(root, nullptr);
  auto *app = qobject_cast<KolvaneApp *>(root.get());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(appLaunch().arguments, launch.arguments);
  EXPECT_EQ(appLaunch().messenger, &messenger);
  EXPECT_TRUE(bool(appLaunch().plugins.camera));
  EXPECT_FALSE(bool(appLaunch().plugins.videoPlayer));

  // Only English (United States) is declared.
  EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
  // The app's font list resolves to the CJK font installed with the app's dependencies.
  const QFontInfo font(QApplication::font());
  EXPECT_EQ(font.family(), QStringLiteral("Noto Sans CJK SC"));
  EXPECT_EQ(font.pixelSize(), 14);

  // The frame talks over the messenger it was handed.
  QStringList sent;
  // No events are pumped between the command and the check of `sent`, so the call has to reach
  // this handler synchronously.
  MethodChannel(&messenger, kWindowChannelName).setMethodCallHandler([&](MethodCall call) -> QCoro::Task<MethodResult> {
    sent << call.method;
    co_return MethodResult::success();
  });
  app->frame()->command(QStringLiteral("minimize"));
  EXPECT_EQ(sent, QStringList{"minimize"});
  // The 200 rounds are an upper bound: a load that never ends fails the next check instead of
  // hanging the test.
  for (int i = 0; i < 200 && app->isLoading(); ++i) fixtures::pumpEvents(10);
  EXPECT_FALSE(app->isLoading());
  EXPECT_FALSE(app->error().has_value());
  ASSERT_NE(app->repository(), nullptr);
  EXPECT_TRUE(app->repository()->isLoaded());
  EXPECT_TRUE(QFileInfo(libraryRoot).isDir()) << "the load made the library root in the documents folder";

  // A card opens the practice page: a fresh pack without resuming, one with a last
  // position resuming it.
  auto *library = qobject_cast<MediaLibraryScreen *>(app->homePage());
  ASSERT_NE(library, nullptr);
  const QString source = QDir(home.path()).filePath(QStringLiteral("clip.mp4"));
  {
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'v'));
  }
  // The source is 4096 letters, not a playable video, and the import must still give a pack.
  const DancePack pack = fixtures::runTask(app->repository()->importVideo(source, QStringLiteral("clip")));
  for (const bool resume : {false, true}) {
    if (resume) {
      DancePack::Changes changes;
      // 1 is the smallest positive position, and it alone has to switch the second round to
      // resuming.
      changes.lastPositionMs = 1;
      fixtures::runTask(app->repository()->upsert(app->repository()->byId(pack.id())->copyWith(changes)));
    }
    library->state()->openPack(pack.id());
    auto *practice = qobject_cast<PracticeScreen *>(app->navigator()->top());
    ASSERT_NE(practice, nullptr) << resume;
    EXPECT_EQ(practice->state()->packId(), pack.id());
    EXPECT_EQ(practice->state()->resume(), resume);
    app->navigator()->pop();
    fixtures::pumpEvents(20);
  }
  // The temporary home is removed when the test returns, so pending writes are waited for while it
  // still exists.
  app->repository()->waitForPendingWrites(std::chrono::seconds(10));
}
