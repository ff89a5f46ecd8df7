#pragma once
// The app's client of the host's "kolvane/local_files" channel: free space of the
// documents volume, the save dialog for exporting a backup file, and app information.
#include <optional>

#include <QString>
#include <QVariantMap>
#include <QCoroTask>

#include "infrastructure/channels/method_channel.h"

class LocalFileBridge {
 public:
  static QString channelName() { return QStringLiteral("kolvane/local_files"); }

  // `libraryRoot` is the folder an export must never write into.
  explicit LocalFileBridge(BinaryMessenger *messenger, QString libraryRoot = {});

  // Free bytes, or none when the host answers without a number. Channel errors
  // (PlatformException, MissingPluginException) pass to the caller.
  QCoro::Task<std::optional<qint64>> availableSpace() const;

  // Asks the host for a destination and copies `file` there; false when the user
  // cancelled. The copy goes to a temporary name beside the destination and is
  // renamed over it when complete, so a failed copy leaves an existing file as it was.
  QCoro::Task<bool> exportFile(QString file) const;
  // The two halves of exportFile, for a caller that checks the destination between
  // them: the host's save dialog (none when cancelled, with the same refusals), then
  // the copy.
  QCoro::Task<std::optional<QString>> chooseExportTarget(QString file) const;
  QCoro::Task<void> copyExport(QString file, QString target) const;
  // Moves `file` to `target` when both lie on one volume (a rename over the target, then
  // the target's folder flushed) and answers true; answers false, touching nothing, when
  // they do not. For a file that is not needed where it is once saved.
  QCoro::Task<bool> moveExport(QString file, QString target) const;

  // The host's map; empty when it answers none.
  QCoro::Task<QVariantMap> appInfo() const;

 private:
  MethodChannel channel_;
  QString libraryRoot_;
};
