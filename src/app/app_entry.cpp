#include "app/app_entry.h"

#include <QApplication>
#include <QLocale>

#include "app/kolvane_app.h"
#include "features/media_library/local_pack_repository.h"
#include "infrastructure/media/tool_video_thumbnail_service.h"
#include "ui/theme/kolvane_theme.h"

namespace {

AppLaunch &storedLaunch() {
  static AppLaunch launch;
  return launch;
}

// Run before every load: the library root, without creating it. The recovery of
// an interrupted restore joins here with the backup service, on that root.
QCoro::Task<void> prepareLibrary(LocalPackRepository *packs) {
  QCoro::Task<QString> resolve = packs->storageDirectory(false);
  const QString root = co_await resolve;
  qDebug() << "library root" << root;
}

QCoro::Task<void> loadLibrary(LocalPackRepository *packs) {
  QCoro::Task<void> load = packs->load();
  co_await load;
}

}  // namespace

const AppLaunch &appLaunch() { return storedLaunch(); }

QWidget *kolvaneAppMain(AppLaunch launch) {
  storedLaunch() = std::move(launch);
  // Only English (United States) is declared, so Qt's own texts stay English;
  // every text of the app is Chinese.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  applyKolvaneTheme(qobject_cast<QApplication *>(QCoreApplication::instance()), kolvaneLightTheme());

  // One pack repository for the whole run.
  auto *packs = new LocalPackRepository(std::make_shared<ToolVideoThumbnailService>(), std::nullopt, qApp);
  KolvaneAppConfig config;
  config.messenger = storedLaunch().messenger;
  config.repository = packs;
  config.prepare = [packs] { return prepareLibrary(packs); };
  config.load = [packs] { return loadLibrary(packs); };
  return new KolvaneApp(std::move(config));
}
