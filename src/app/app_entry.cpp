#include "app/app_entry.h"

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QLocale>
#include <QTimer>
#include <QPointer>

#include "app/kolvane_app.h"
#include "core/run_detached.h"
#include "features/library_backup/backup_work_folder.h"
#include "features/library_backup/library_startup.h"
#include "features/media_library/local_pack_repository.h"
#include "features/media_library/media_library_screen.h"
#include "features/playback/video_player_backends.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/recording/local_take_repository.h"
#include "features/settings/settings_screen.h"
#include "features/settings/usage_guide_sheet.h"
#include "infrastructure/media/file_dialog_video_picker.h"
#include "infrastructure/media/follow_recording_folder.h"
#include "infrastructure/media/gapless_practice_loop.h"
#include "infrastructure/media/mpv_library.h"
#include "infrastructure/media/tool_video_thumbnail_service.h"
#include "infrastructure/storage/run_on_worker.h"
#include "ui/theme/kolvane_theme.h"

namespace {

AppLaunch &storedLaunch() {
  static AppLaunch launch;
  return launch;
}

// Where the camera writes its recordings; none when that folder cannot be made safe.
QString recorderFolderOrNone() {
  try {
    return followRecordingsFolder();
  } catch (const std::exception &e) {
    qDebug() << "the recordings folder is unusable:" << e.what();
    return {};
  }
}

// The library's repositories and the picker live for the whole run.
struct Library {
  Library() { packs.setTakeRepository(&takes); }
  LocalPackRepository packs{std::make_shared<ToolVideoThumbnailService>()};
  LocalTakeRepository takes{QString(), recorderFolderOrNone()};
  std::shared_ptr<VideoPicker> picker = std::make_shared<FileDialogVideoPicker>();
};

Library &library() {
  static Library *kept = new Library;
  return *kept;
}

// The library as the first page sees it; afterwards, with nothing recording yet, the
// recordings that no save still needs go (a kill or a closed page during a save, a
// failed stop).
QCoro::Task<void> loadLibrary() {
  QCoro::Task<void> loading = library().packs.load();
  co_await loading;
  try {
    QCoro::Task<int> sweeping = library().takes.removeStaleRecordings();
    co_await sweeping;
  } catch (const std::exception &e) {
    qDebug() << "stale recordings not removed:" << e.what();
  }
}

// Run before every load: the library root, without creating it, and the recovery
// of an interrupted restore, so nothing is read from a half-swapped library.
QCoro::Task<void> prepareLibrary() {
  QCoro::Task<QString> resolve = library().packs.storageDirectory(false);
  const QString root = co_await resolve;
  QCoro::Task<bool> recover = recoverLibraryBeforeLoad(root);
  co_await recover;
  // An archive the backup page built and never saved (a crash, a quit during a save).
  QCoro::Task<int> sweeping = runOnWorker([root] { return removeLeftoverBackupWorkFolders(root); });
  co_await sweeping;
}

// The practice page of one pack, opened from the home page and after an import.
QWidget *makePracticePage(KolvaneApp *app, const QString &packId, bool resume) {
  PracticeScreenDependencies deps;
  deps.packs = app->repository();
  deps.takes = app->takes();
  deps.picker = library().picker;
  deps.playerFactory = createVideoPlayerBackend;
  deps.comparePlayerFactory = createCompareVideoPlayerBackend;
  deps.ghostPlayerFactory = createGhostVideoPlayerBackend;
  PracticeScreenLinks links;
  links.usageGuide = [](QWidget *context) { runDetached(UsageGuideSheet::show(context), QStringLiteral("the usage guide")); };
  return new PracticeScreen(packId, resume, std::move(deps), std::move(links));
}

// The video player's libraries (libmpv and FFmpeg behind it, some 20 MB) are loaded
// once there is a video to play, and not while the home page is drawn: a while after
// its cards in view are all drawn (a pack opened sooner loads them itself). An empty
// library never loads them before its first card. The loop cut's question to ffmpeg
// waits with them (a first loop before then asks it itself).
constexpr std::chrono::milliseconds kPlayerLoadAfterCards{2000};

void loadPlayerWhenIdle(MediaLibraryScreen *home) {
  QObject::connect(
      home, &MediaLibraryScreen::cardsDrawn, home,
      [home] {
        qDebug() << "home cards drawn";
        QTimer::singleShot(kPlayerLoadAfterCards, home, [] {
          preloadMpvLibrary();
          // Which command form the loop cut takes, learnt now rather than at the first
          // loop; not at start, where its process would compete with the first cards.
          const LoopTranscoder transcoder;
          learnTranscoderForm(transcoder.resolvedProgram(), transcoder.killAfter);
        });
      },
      Qt::SingleShotConnection);
}

// The home page.
QWidget *makeHomePage(KolvaneApp *app) {
  MediaLibraryDeps deps;
  deps.packs = app->repository();
  deps.takes = app->takes();
  deps.picker = library().picker;
  deps.pages.settings = [] {
    SettingsDeps settings;
    settings.messenger = storedLaunch().messenger;
    return new SettingsScreen(std::move(settings));
  };
  deps.pages.usageGuide = [](QWidget *context, std::function<void()> onImport) {
    runDetached(UsageGuideSheet::show(context, std::move(onImport)), QStringLiteral("the usage guide"));
  };
  deps.pages.practice = [app = QPointer<KolvaneApp>(app)](QString packId, bool resume) -> QWidget * {
    if (!app) return nullptr;
    return makePracticePage(app, packId, resume);
  };
  auto *home = new MediaLibraryScreen(std::move(deps));
  loadPlayerWhenIdle(home);
  return home;
}

}  // namespace

const AppLaunch &appLaunch() { return storedLaunch(); }

bool kolvaneAppFinishWrites(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const bool packsDone = library().packs.waitForPendingWrites(bound);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const bool takesDone = library().takes.waitForPendingWork(std::max(left, std::chrono::milliseconds(0)));
  return packsDone && takesDone;
}

QWidget *kolvaneAppMain(AppLaunch launch) {
  storedLaunch() = std::move(launch);
  // Only English (United States) is declared, so Qt's own texts stay English;
  // every text of the app is Chinese.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  applyKolvaneTheme(qobject_cast<QApplication *>(QCoreApplication::instance()), kolvaneLightTheme());
  KolvaneAppConfig config;
  config.messenger = storedLaunch().messenger;
  config.prepare = prepareLibrary;
  config.repository = &library().packs;
  config.makeTakes = [] { return &library().takes; };
  config.load = loadLibrary;
  config.home = makeHomePage;
  config.beforeExit = []() -> QCoro::Task<void> { return library().packs.stopForExit(); };
  return new KolvaneApp(std::move(config));
}
