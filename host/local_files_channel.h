#pragma once
// The host's side of the local-files channel: a save dialog for a backup file,
// information about the program and the system, and the free space of the
// documents folder's volume.
#include <memory>
#include <optional>
#include <variant>

#include <QPointer>
#include <QString>

#include "infrastructure/channels/method_channel.h"

class QWidget;

inline const QString kLocalFilesChannelName = QStringLiteral("kolvane/local_files");

// The system's save dialog, asking before it replaces an existing file.
class SaveDialog {
 public:
  struct Cancelled {};
  struct Failed {};
  using Outcome = std::variant<QString, Cancelled, Failed>;
  virtual ~SaveDialog() = default;
  // Opens the dialog with the name preset, modal over the owner.
  virtual Outcome chooseSavePath(const QString &fileName) = 0;
};

class QtSaveDialog : public SaveDialog {
 public:
  explicit QtSaveDialog(QWidget *owner) : owner_(owner) {}
  Outcome chooseSavePath(const QString &fileName) override;

 private:
  QPointer<QWidget> owner_;
};

// The volume that holds the user's documents folder.
class DocumentsVolume {
 public:
  virtual ~DocumentsVolume() = default;
  // The documents folder; empty when it cannot be found.
  virtual QString documentsPath() const = 0;
  // Bytes free for this user on the volume holding the path; none when unreadable.
  virtual std::optional<qint64> availableBytes(const QString &path) const = 0;
};

class QtDocumentsVolume : public DocumentsVolume {
 public:
  QString documentsPath() const override;
  std::optional<qint64> availableBytes(const QString &path) const override;
};

struct LocalFilesServices {
  std::shared_ptr<SaveDialog> saveDialog;
  std::shared_ptr<DocumentsVolume> volume;
};

// The "appInfo" map: version, build, platform (the running OS) and OS version text.
QVariantMap hostAppInfo();

MethodCallHandler localFilesHandler(LocalFilesServices services);

// Installs the handler on the messenger with the Qt dialog (owned by the window)
// and the real volume.
void installLocalFilesChannel(BinaryMessenger *messenger, QWidget *window);
