/*
 * Answers the chooseExportPath, appInfo and availableSpace calls that arrive over the local-files
 * channel. installLocalFilesChannel binds the handler to a messenger; the handler picks a helper
 * by method name, and the helper turns the outcome of a dialog or a volume query into a
 * MethodResult. The first and last of these helpers see just the abstract SaveDialog and
 * DocumentsVolume, so other implementations can take the place of the Qt ones. Between calls the
 * handler keeps nothing but those two shared services.
 */
#include "local_files_channel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include "infrastructure/storage/volume_space.h"

namespace {

// A text that is valid UTF-16: every surrogate is part of a pair.
bool isWellFormed(const QString &text) {
  // The extra step skips the partner of a pair: D83D DE00 passes, while DE00 alone or D83D at the
  // end fails. The empty text passes.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate()) {
      if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) return false;
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

QString runningPlatform() {
  const QString kernel = QSysInfo::kernelType();
  if (kernel == QLatin1String("linux")) return QStringLiteral("Linux");
  if (kernel == QLatin1String("winnt")) return QStringLiteral("Windows");
  if (kernel == QLatin1String("darwin")) return QStringLiteral("macOS");
  // A kernel without a case above, such as "freebsd", is reported under Qt's own name for it.
  return kernel.isEmpty() ? QStringLiteral("unknown") : kernel;
}

MethodResult chooseExportPath(SaveDialog &dialog, const QVariant &arguments) {
  const QString missing = QStringLiteral("Missing backup filename");
  if (arguments.typeId() != QMetaType::QVariantMap) return MethodResult::error(QStringLiteral("invalid_name"), missing);
  const QVariantMap map = arguments.toMap();
  const auto it = map.constFind(QStringLiteral("fileName"));
  // An absent key, a value of another type and an empty string get the same answer. Nothing is
  // converted to text, so the number 42 is refused.
  if (it == map.constEnd() || it->typeId() != QMetaType::QString || it->toString().isEmpty()) {
    return MethodResult::error(QStringLiteral("invalid_name"), missing);
  }
  const QString name = it->toString();
  // Checked before the dialog opens, so a broken name is refused without the user seeing anything.
  if (!isWellFormed(name)) return MethodResult::error(QStringLiteral("invalid_name"), QStringLiteral("Invalid filename"));
  const SaveDialog::Outcome outcome = dialog.chooseSavePath(name);
  if (const QString *path = std::get_if<QString>(&outcome)) {
    // A path that is not valid text arrives as the empty text.
    return MethodResult::success(isWellFormed(*path) ? *path : QString());
  }
  // Cancelling is a success without a value, which lets the caller tell it from a dialog that
  // failed.
  if (std::holds_alternative<SaveDialog::Cancelled>(outcome)) return MethodResult::success();
  return MethodResult::error(QStringLiteral("export_unavailable"), QStringLiteral("Cannot open system save dialog"));
}

MethodResult availableSpace(const DocumentsVolume &volume) {
  const QString documents = volume.documentsPath();
  if (documents.isEmpty()) {
    return MethodResult::error(QStringLiteral("space_unavailable"), QStringLiteral("Cannot locate application data volume"));
  }
  const std::optional<qint64> bytes = volume.availableBytes(documents);
  // The test is for a missing value, not for zero: a full volume reports 0 bytes as a success.
  if (!bytes) return MethodResult::error(QStringLiteral("space_unavailable"), QStringLiteral("Cannot read available storage"));
  return MethodResult::success(QVariantMap{{QStringLiteral("availableBytes"), QVariant::fromValue<qint64>(*bytes)}});
}

}  // namespace

SaveDialog::Outcome QtSaveDialog::chooseSavePath(const QString &fileName) {
  QFileDialog dialog(owner_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // AnyFile accepts the name of a file that does not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  // Confirming an existing name asks first (the default of a save dialog).
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.selectFile(fileName);
  // exec() runs its own event loop and returns once the user has answered, so other events are
  // still handled meanwhile.
  if (dialog.exec() != QDialog::Accepted) return Cancelled{};
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return Failed{};
  const QFileInfo chosen(files.first());
  // The chosen folder must exist and be a plain file-system location.
  if (!chosen.absoluteDir().exists()) return Failed{};
  return chosen.absoluteFilePath();
}

QString QtDocumentsVolume::documentsPath() const {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

std::optional<qint64> QtDocumentsVolume::availableBytes(const QString &path) const {
  // The documents folder may not exist yet; it is measured where it would be made.
  return availableBytesOnVolumeOf(path);
}

// Both KOLVANE_HOST macros must expand to string literals, because QStringLiteral builds its text
// at compile time.
QVariantMap hostAppInfo() {
  return {
      {QStringLiteral("version"), QStringLiteral(KOLVANE_HOST_VERSION)},
      {QStringLiteral("build"), QStringLiteral(KOLVANE_HOST_BUILD)},
      {QStringLiteral("platform"), runningPlatform()},
      {QStringLiteral("osVersion"), QSysInfo::prettyProductName()},
  };
}

// The lambda's copy of the services keeps both objects alive as long as the handler. Both pointers
// must be set, since they are dereferenced without a check.
MethodCallHandler localFilesHandler(LocalFilesServices services) {
  return [services](MethodCall call) -> QCoro::Task<MethodResult> {
    const QString &m = call.method;
    if (m == QLatin1String("chooseExportPath")) co_return chooseExportPath(*services.saveDialog, call.arguments);
    if (m == QLatin1String("appInfo")) co_return MethodResult::success(hostAppInfo());
    if (m == QLatin1String("availableSpace")) co_return availableSpace(*services.volume);
    co_return MethodResult::notImplemented();
  };
}

void installLocalFilesChannel(BinaryMessenger *messenger, QWidget *window) {
  LocalFilesServices services{std::make_shared<QtSaveDialog>(window), std::make_shared<QtDocumentsVolume>()};
  // The MethodChannel is a temporary; the handler stays registered on the messenger under this
  // name until HostWindow::onDestroying clears it.
  MethodChannel(messenger, kLocalFilesChannelName).setMethodCallHandler(localFilesHandler(std::move(services)));
}
