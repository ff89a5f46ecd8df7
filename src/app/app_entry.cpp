#include "app/app_entry.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>

#include "app/kolvane_app.h"
#include "features/library_backup/library_startup.h"
#include "features/media_library/local_pack_repository.h"
#include "features/media_library/media_library_screen.h"
#include "features/playback/video_player_backends.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/recording/local_take_repository.h"
#include "infrastructure/media/file_dialog_video_picker.h"
#include "infrastructure/media/tool_video_thumbnail_service.h"
#include "ui/theme/kolvane_theme.h"

namespace {

AppLaunch &storedLaunch() {
  static AppLaunch launch;
  return launch;
}

// The library's repositories and the picker live for the whole run.
struct Library {
  LocalPackRepository packs{std::make_shared<ToolVideoThumbnailService>()};
  LocalTakeRepository takes;
  std::shared_ptr<VideoPicker> picker = std::make_shared<FileDialogVideoPicker>();
};

Library &library() {
  static Library *kept = new Library;
  return *kept;
}

// Run before every load: the library root, without creating it, and the recovery
// of an interrupted restore, so nothing is read from a half-swapped library.
QCoro::Task<void> prepareLibrary() {
  QCoro::Task<QString> resolve = library().packs.storageDirectory(false);
  const QString root = co_await resolve;
  QCoro::Task<bool> recover = recoverLibraryBeforeLoad(root);
  co_await recover;
}

// The practice page of one pack, opened from the home page and after an import.
QWidget *makePracticePage(KolvaneApp *app, const QString &packId, bool resume) {
  PracticeScreenDependencies deps;
  deps.packs = app->repository();
  deps.takes = app->takes();
  deps.picker = library().picker;
  deps.playerFactory = createVideoPlayerBackend;
  deps.comparePlayerFactory = createCompareVideoPlayerBackend;
  return new PracticeScreen(packId, resume, std::move(deps));
}

// The home page. The settings screen and the usage guide are not there yet; their
// entries stay out until their factories are given here.
QWidget *makeHomePage(KolvaneApp *app) {
  MediaLibraryDeps deps;
  deps.packs = app->repository();
  deps.takes = app->takes();
  deps.picker = library().picker;
  deps.pages.practice = [app = QPointer<KolvaneApp>(app)](QString packId, bool resume) -> QWidget * {
    if (!app) return nullptr;
    return makePracticePage(app, packId, resume);
  };
  return new MediaLibraryScreen(std::move(deps));
}

}  // namespace

const AppLaunch &appLaunch() { return storedLaunch(); }

bool kolvaneAppFinishWrites(std::chrono::milliseconds bound) { return library().packs.waitForPendingWrites(bound); }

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
  config.load = []() -> QCoro::Task<void> { return library().packs.load(); };
  config.home = makeHomePage;
  return new KolvaneApp(std::move(config));
}
