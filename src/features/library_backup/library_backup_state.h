#pragma once
// What the backup page shows and does, without widgets: export of the whole library into
// a temporary archive and its save to a place the user picks, the check and preview of a
// chosen archive, and the confirmed restore. The page's operations run one at a time.
//
// The temporary archive lives in a private folder beside the library root (see
// backup_work_folder.h). It goes when the page is left, when the app quits and after a
// save or a restore; while an operation still reads or writes it, it goes when that
// operation ends instead.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QCoroTask>

#include "features/library_backup/backup_failure_text.h"
#include "features/library_backup/backup_preview.h"
#include "features/library_backup/library_backup_service.h"

class LocalPackRepository;

// The host's part: free space, the save dialog and the copy to the chosen place.
class LibraryBackupHost {
 public:
  virtual ~LibraryBackupHost() = default;
  // Free bytes on the volume that holds the library (and the temporary archive);
  // none when the host does not say.
  virtual QCoro::Task<std::optional<qint64>> availableSpace() = 0;
  // The save dialog for the archive; none when the user cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseExportTarget(QString archive) = 0;
  // Free bytes on the volume that would hold `target`; none when unknown.
  virtual QCoro::Task<std::optional<qint64>> availableSpaceFor(QString target) = 0;
  // Moves the archive to `target` when both lie on one volume; false, touching nothing,
  // when a copy is needed.
  virtual QCoro::Task<bool> moveExport(QString archive, QString target) = 0;
  virtual QCoro::Task<void> copyExport(QString archive, QString target) = 0;
};

// The page's own dialogs.
class LibraryBackupPrompts {
 public:
  virtual ~LibraryBackupPrompts() = default;
  // The open dialog for an archive; none when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseArchive() = 0;
  // The restore confirmation with its text; true only for "开始恢复".
  virtual QCoro::Task<bool> confirmRestore(QString text) = 0;
};

// Not enough free space for an operation.
class InsufficientSpace : public std::runtime_error {
 public:
  InsufficientSpace(qint64 required, qint64 available);
  qint64 required;   // bytes needed including the margin
  qint64 available;  // bytes reported free
};

inline const QString kBackupOpenFailed = QStringLiteral("无法打开本地练习库，请返回后重试");
inline const QString kBackupExporting = QStringLiteral("正在生成备份，包含视频和录像…");
inline const QString kBackupBuilt = QStringLiteral("备份已生成，请选择保存位置");
inline const QString kBackupSaved = QStringLiteral("备份已保存。原素材和录像保留在本机。");
inline const QString kBackupNotSaved = QStringLiteral("尚未选择保存位置；可点“保存已生成的备份”重试。");
inline const QString kBackupChecking = QStringLiteral("正在核对备份完整性…");
inline const QString kBackupRestoring = QStringLiteral("正在恢复并保留原有资料，请勿关闭应用…");
inline const QString kBackupRestored = QStringLiteral("恢复完成。原有修改已保留，恢复前副本保留在本机。");
inline const QString kBackupReloadFailed =
    QStringLiteral("恢复已完成，但练习库未能重新读取；请重新打开App查看合并后的练习库。");
inline const QString kExportLabel = QStringLiteral("导出完整备份");
inline const QString kSaveBuiltLabel = QStringLiteral("保存已生成的备份");

class LibraryBackupState : public QObject {
  Q_OBJECT
 public:
  // Reads the library again after a restore; the repository's load when empty.
  using Reload = std::function<QCoro::Task<void>()>;

  LibraryBackupState(LocalPackRepository *repository, std::shared_ptr<LibraryBackupHost> host,
                     std::shared_ptr<LibraryBackupPrompts> prompts, Reload reload = {}, QObject *parent = nullptr);
  // Leaving the page: the temporary archive goes (or goes when its operation ends).
  ~LibraryBackupState() override;

  QCoro::Task<void> initialize();
  QCoro::Task<void> exportBackup();
  QCoro::Task<void> choose();
  QCoro::Task<void> restore();

  bool isBusy() const { return busy_; }
  bool hasService() const { return service_ != nullptr; }
  const std::optional<QString> &status() const { return status_; }
  const std::optional<QString> &error() const { return error_; }
  const std::optional<QString> &chosen() const { return chosen_; }
  const std::optional<BackupPreview> &preview() const { return preview_; }
  // The merged copies that interrupted restores left beside the library, one line each:
  // where it is and how large.
  QStringList keptCopyLines() const;
  // The built archive not yet saved, and its folder.
  std::optional<QString> exported() const;
  std::optional<QString> exportFolder() const;

  bool canStart() const { return !busy_ && service_; }
  bool canRestore() const;
  bool hasAdditions() const;
  QString exportLabel() const { return exported() ? kSaveBuiltLabel : kExportLabel; }
  // The preview's lines and its closing remark (empty when there is none).
  QStringList previewLines() const;
  QString previewRemark() const;

  // "106.0 MB": bytes in units of 1,048,576 with one decimal.
  static QString sizeText(qint64 bytes);
  // InsufficientSpace when `available` is known and below required plus the larger of
  // 5 % (rounded up) and 16 MiB.
  static void checkSpace(qint64 required, std::optional<qint64> available);
  // For a plain copy of the archive to its destination: InsufficientSpace when `available`
  // is known and below the archive's size plus kDestinationSlack.
  static void checkDestinationSpace(qint64 archiveBytes, std::optional<qint64> available);
  // Room for the file system's own records of the copy.
  static constexpr qint64 kDestinationSlack = qint64(256) << 10;
  // "Kolvane-20260102-030405.kolvanebackup" for the local time now.
  static QString archiveName();

 signals:
  void changed();

 public:
  struct Work;

 private:
  // Drops the temporary archive: deleted now, or when the operation using it ends.
  void cleanupExport();
  // Ends an operation: the text of its failure, if any, goes to the error line and a
  // status that says the work is under way goes; busy is cleared.
  void finishOperation(std::optional<QString> failure);
  // Reads which merged copies lie beside the library; failures are logged and ignored.
  QCoro::Task<void> readKeptCopies(std::shared_ptr<LibraryBackupService> service);

  QPointer<LocalPackRepository> repository_;
  std::shared_ptr<LibraryBackupHost> host_;
  std::shared_ptr<LibraryBackupPrompts> prompts_;
  Reload reload_;
  std::shared_ptr<LibraryBackupService> service_;
  std::shared_ptr<Work> work_;
  bool busy_ = false;
  std::optional<QString> status_;
  std::optional<QString> error_;
  std::optional<QString> chosen_;
  std::optional<BackupPreview> preview_;
  std::vector<KeptRestoreCopy> keptCopies_;
};
