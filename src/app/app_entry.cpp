#include "app/app_entry.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>

#include "app/kolvane_app.h"
#include "core/state_error.h"
#include "ui/theme/kolvane_theme.h"

namespace {

AppLaunch &storedLaunch() {
  static AppLaunch launch;
  return launch;
}

// Resolves the library root ("kolvane" in the documents folder) without creating
// it. Recovery of an interrupted restore runs here once the backup service exists.
QCoro::Task<void> prepareLibrary() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) throw StateError(QStringLiteral("找不到文档文件夹"));
  const QString root = QDir(documents).filePath(QStringLiteral("kolvane"));
  qDebug() << "library root" << root;
  co_return;
}

}  // namespace

const AppLaunch &appLaunch() { return storedLaunch(); }

QWidget *kolvaneAppMain(AppLaunch launch) {
  storedLaunch() = std::move(launch);
  // Only English (United States) is declared, so Qt's own texts stay English;
  // every text of the app is Chinese.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  applyKolvaneTheme(qobject_cast<QApplication *>(QCoreApplication::instance()), kolvaneLightTheme());

  KolvaneAppConfig config;
  config.messenger = storedLaunch().messenger;
  config.prepare = prepareLibrary;
  return new KolvaneApp(std::move(config));
}
