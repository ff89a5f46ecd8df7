/*
 * Drives the backup page's export, archive check and restore as coroutines that resume on the
 * caller's thread. Each one sets busy_ before its file work and ends in finishOperation, which
 * records a failure and emits changed(). The page may be destroyed at a co_await, so the
 * coroutines keep their own shared pointers and test a QPointer before touching members again. The
 * temporary archive is a counted Work: its folder goes once the page has dropped it and no
 * operation uses it. initialize must succeed first, since canStart needs service_.
 */
#include "features/library_backup/library_backup_state.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "features/library_backup/backup_work_folder.h"
#include "features/library_backup/library_backup_exception.h"
#include "features/library_backup/library_backup_service.h"
#include "features/media_library/local_pack_repository.h"
#include "infrastructure/storage/run_on_worker.h"

// Shared by the page and the coroutines using the archive. The fields are plain, without locks, so
// they may be touched only on the thread the coroutines resume on; workers get copies of the
// paths.
struct LibraryBackupState::Work {
  QString folder;
  QString file;
  int users = 0;         // operations reading or writing the archive right now
  bool dropped = false;  // no longer the page's; deleted once unused
};

namespace {

using Work = LibraryBackupState::Work;

// The folder name is captured by value because the task can outlive the Work and the page.
void removeOnWorker(const QString &folder) {
  if (folder.isEmpty()) return;
  (void)QtConcurrent::run([folder] {
    try {
      removeBackupWorkFolder(folder);
    } catch (...) {
      // Failures are ignored: the next start removes what is left.
    }
  });
}

// Whichever comes last, the drop or the end of the last use, starts the removal. With a save
// running, users is 1: the drop only sets the flag, and ~WorkUse brings the count to 0 and removes
// the folder. A second drop does nothing, so the folder is not queued twice.
void drop(const std::shared_ptr<Work> &work) {
  if (!work || work->dropped) return;
  work->dropped = true;
  if (work->users == 0) removeOnWorker(work->folder);
}

// Marks the archive in use for the lifetime of the object.
class WorkUse {
 public:
  // The work must not be null; the count is raised without a test.
  explicit WorkUse(std::shared_ptr<Work> work) : work_(std::move(work)) { ++work_->users; }
  ~WorkUse() {
    if (--work_->users == 0 && work_->dropped) removeOnWorker(work_->folder);
  }
  // A copy would lower the count twice for one raise and could delete an archive still in use.
  WorkUse(const WorkUse &) = delete;
  WorkUse &operator=(const WorkUse &) = delete;

 private:
  std::shared_ptr<Work> work_;
};

// The host's free space; any failure to ask skips the check.
QCoro::Task<std::optional<qint64>> spaceOrNone(QCoro::Task<std::optional<qint64>> asking) {
  // The result none makes checkSpace and checkDestinationSpace return at once, so a host that
  // cannot answer does not block an export or a restore.
  try {
    co_return co_await std::move(asking);
  } catch (const std::exception &failure) {
    qDebug() << "free space unknown:" << failure.what();
  } catch (...) {
  }
  co_return std::nullopt;
}

}  // namespace

InsufficientSpace::InsufficientSpace(qint64 required, qint64 available)
    : std::runtime_error("insufficient space"), required(required), available(available) {}

LibraryBackupState::LibraryBackupState(LocalPackRepository *repository, std::shared_ptr<LibraryBackupHost> host,
                                       std::shared_ptr<LibraryBackupPrompts> prompts, Reload reload, QObject *parent)
    : QObject(parent), repository_(repository), host_(std::move(host)), prompts_(std::move(prompts)), reload_(std::move(reload)) {
  // Quitting with the page open: the archive goes now unless it is being saved (a
  // leftover is removed at the next start).
  if (QCoreApplication *app = QCoreApplication::instance()) {
    // Taking work_ out leaves nothing for the destructor's cleanupExport to remove a second time.
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      std::shared_ptr<Work> work = std::move(work_);
      if (!work || work->dropped) return;
      work->dropped = true;
      if (work->users == 0) {
        // Removed on this thread, not through removeOnWorker, because a queued task might not run
        // before the process ends.
        try {
          removeBackupWorkFolder(work->folder);
        } catch (...) {
        }
      }
    });
  }
}

LibraryBackupState::~LibraryBackupState() { cleanupExport(); }

std::optional<QString> LibraryBackupState::exported() const {
  // An empty file name means the archive is still being built or its build failed, so neither
  // counts as ready to save.
  if (!work_ || work_->file.isEmpty()) return std::nullopt;
  return work_->file;
}

std::optional<QString> LibraryBackupState::exportFolder() const {
  if (!work_) return std::nullopt;
  return work_->folder;
}

// work_ is cleared before the drop, so the page no longer offers an archive whose folder is going
// away.
void LibraryBackupState::cleanupExport() { drop(std::exchange(work_, nullptr)); }

bool LibraryBackupState::hasAdditions() const {
  return preview_ && (preview_->newPacks > 0 || preview_->newTakes > 0 || preview_->filesToAdd > 0);
}

// Asked twice by restore(): before the question and again after the answer, as the state can
// change while the dialog is open.
bool LibraryBackupState::canRestore() const {
  return canStart() && preview_ && chosen_ && preview_->conflictPaths.isEmpty() && hasAdditions();
}

QString LibraryBackupState::sizeText(qint64 bytes) {
  // For example, 1572864 bytes give "1.5 MB".
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

void LibraryBackupState::checkDestinationSpace(qint64 archiveBytes, std::optional<qint64> available) {
  if (!available) return;
  // An archive of 1,000,000 bytes needs 1,262,144 free, the slack being 262,144.
  const qint64 need = archiveBytes + kDestinationSlack;
  if (*available < need) throw InsufficientSpace(need, *available);
}

void LibraryBackupState::checkSpace(qint64 required, std::optional<qint64> available) {
  if (!available) return;
  constexpr qint64 kMinimumMargin = qint64(16) << 20;
  // Adding 1 for a remainder rounds up: 101 bytes give 5 + 1 = 6. The 5 % exceeds the 16 MiB
  // minimum only above 320 MiB, so 100 MiB requires 116 MiB free and 1000 MiB requires 1050 MiB.
  const qint64 margin = required / 20 + (required % 20 != 0 ? 1 : 0);  // 5 %, rounded up
  const qint64 need = required + std::max(margin, kMinimumMargin);
  if (*available < need) throw InsufficientSpace(need, *available);
}

QString LibraryBackupState::archiveName() {
  return QStringLiteral("Kolvane-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
         QStringLiteral(".kolvanebackup");
}

QStringList LibraryBackupState::previewLines() const {
  if (!preview_) return {};
  const BackupPreview &p = *preview_;
  return {
      QStringLiteral("备份内：") + QString::number(p.packs) + QStringLiteral(" 条素材，") + QString::number(p.takes) +
          QStringLiteral(" 条录像，") + sizeText(p.totalBytes),
      QStringLiteral("新增：") + QString::number(p.newPacks) + QStringLiteral(" 条素材，") + QString::number(p.newTakes) +
          QStringLiteral(" 条录像；") + QString::number(p.reusedFiles) + QStringLiteral(" 个文件可复用"),
      QStringLiteral("预计另需 ") + sizeText(p.bytesNeeded) + QStringLiteral("；同ID记录保留当前版本。"),
  };
}

QString LibraryBackupState::previewRemark() const {
  if (!preview_) return {};
  // Conflicts are reported first, even when there is also something to add. Both remarks name a
  // state in which canRestore() is false.
  if (!preview_->conflictPaths.isEmpty()) return QStringLiteral("发现同名但内容不同的文件，不能直接合并；当前库未修改。");
  if (!hasAdditions()) return QStringLiteral("当前练习库已包含这份备份，无需重复恢复。");
  return {};
}

QStringList LibraryBackupState::keptCopyLines() const {
  QStringList lines;
  for (const KeptRestoreCopy &copy : keptCopies_) {
    lines << QStringLiteral("上次恢复未完成，已还原原练习库；合并后的副本保留在本机：") + copy.path + QStringLiteral("（") +
                 sizeText(copy.bytes) + QStringLiteral("）");
  }
  return lines;
}

// Without a failure error_ is left alone, so the reload message that restore() sets beside its
// success status stays visible.
void LibraryBackupState::finishOperation(std::optional<QString> failure) {
  if (failure) {
    error_ = std::move(failure);
    // The work ended: a line saying it is under way would now be false.
    static const QStringList underWay = {kBackupExporting, kBackupChecking, kBackupRestoring};
    // Only the three lines for running work are cleared. An export that fails while saving keeps
    // kBackupBuilt, which is still true of the archive in work_.
    if (status_ && underWay.contains(*status_)) status_.reset();
  }
  busy_ = false;
  emit changed();
}

// A failed read keeps the list from the previous one. The service is a by-value parameter, so it
// lives until the read ends even if the page goes.
QCoro::Task<void> LibraryBackupState::readKeptCopies(std::shared_ptr<LibraryBackupService> service) {
  QPointer<LibraryBackupState> self = this;
  try {
    QCoro::Task<std::vector<KeptRestoreCopy>> reading = service->keptRestoreCopies();
    std::vector<KeptRestoreCopy> kept = co_await reading;
    if (!self) co_return;
    keptCopies_ = std::move(kept);
  } catch (const std::exception &e) {
    qDebug() << "backup page: the copies beside the library cannot be listed:" << e.what();
  }
}

QCoro::Task<void> LibraryBackupState::initialize() {
  QPointer<LibraryBackupState> self = this;
  QPointer<LocalPackRepository> repository = repository_;
  try {
    // Thrown into the handler below, so a missing repository shows the same message as a root that
    // cannot be opened.
    if (!repository) throw std::logic_error("no pack repository");
    QCoro::Task<QString> resolving = repository->storageDirectory(false);
    const QString root = co_await resolving;
    if (!self) co_return;
    auto service = std::make_shared<LibraryBackupService>(root);
    // Read before the page counts as open, so it never shows without them.
    QCoro::Task<void> listing = readKeptCopies(service);
    co_await listing;
    if (!self) co_return;
    // Set last: canStart() stays false until the root is known and the kept copies have been read.
    service_ = std::move(service);
  } catch (const std::exception &failure) {
    qDebug() << "backup page: the library root cannot be opened:" << failure.what();
    if (!self) co_return;
    error_ = kBackupOpenFailed;
  }
  emit changed();
}

// Two stages: build an archive, or reuse the one built earlier, then save it. A cancelled dialog
// or a failed copy leaves work_ in place, and the next call goes straight to saving.
QCoro::Task<void> LibraryBackupState::exportBackup() {
  if (!canStart()) co_return;
  QPointer<LibraryBackupState> self = this;
  const std::shared_ptr<LibraryBackupService> service = service_;
  const std::shared_ptr<LibraryBackupHost> host = host_;
  busy_ = true;
  error_.reset();
  status_ = kBackupExporting;
  emit changed();
  std::exception_ptr failure;
  try {
    std::shared_ptr<Work> work = work_;
    bool built = false;
    if (work) {
      const QString file = work->file;
      // The file may have vanished since it was built. An empty name, left by a failed build, also
      // fails this test and leads to a new build.
      QCoro::Task<bool> checking = runOnWorker([file] { return QFileInfo(file).isFile(); });
      built = co_await checking;
      if (!self) co_return;
    }
    if (!built) {
      QCoro::Task<std::int64_t> estimating = service->estimateExportBytes();
      const std::int64_t estimate = co_await estimating;
      QCoro::Task<std::optional<qint64>> space = spaceOrNone(host->availableSpace());
      const std::optional<qint64> available = co_await space;
      // The check runs before the old work is dropped and a new folder is made, so too little
      // space changes nothing on disk.
      checkSpace(estimate, available);
      if (!self) co_return;
      cleanupExport();
      const QString root = service->root();
      QCoro::Task<QString> making = runOnWorker([root] { return makeBackupWorkFolder(root); });
      const QString folder = co_await making;
      work = std::make_shared<Work>();
      work->folder = folder;
      if (self) {
        work_ = work;
      } else {
        // The page went while the folder was being made. No member holds this work, so it is
        // dropped here or its folder would stay behind.
        drop(work);
        co_return;
      }
      // Keeps the folder while the archive is written. If the page goes meanwhile, the end of this
      // block deletes the folder, and the self test below ends the operation.
      WorkUse building(work);
      QCoro::Task<BackupExportResult> writing = service->exportTo(QDir(folder).filePath(archiveName()));
      const BackupExportResult result = co_await writing;
      // Set only after exportTo has finished, so exported() does not offer a partly written
      // archive.
      work->file = result.file;
    }
    if (!self) co_return;
    status_ = kBackupBuilt;
    emit changed();

    bool saved = false;
    {
      // Covers the dialog, the move and the copy, so a save already started can finish after the
      // page is left.
      WorkUse saving(work);
      const QString archive = work->file;
      QCoro::Task<std::optional<QString>> choosing = host->chooseExportTarget(archive);
      const std::optional<QString> target = co_await choosing;
      if (target) {
        // On the archive's own volume the built archive itself becomes the saved one;
        // elsewhere it is copied, once the destination is known to have room.
        QCoro::Task<bool> moving = host->moveExport(archive, *target);
        const bool moved = co_await moving;
        if (!moved) {
          QCoro::Task<std::optional<qint64>> space = spaceOrNone(host->availableSpaceFor(*target));
          const std::optional<qint64> available = co_await space;
          QCoro::Task<qint64> sizing = runOnWorker([archive] { return QFileInfo(archive).size(); });
          const qint64 size = co_await sizing;
          // A throw here leaves the built archive in work_, so the user can pick another place
          // without building again.
          checkDestinationSpace(size, available);
          QCoro::Task<void> copying = host->copyExport(archive, *target);
          co_await copying;
        }
        saved = true;
      }
    }
    if (!self) co_return;
    status_ = saved ? kBackupSaved : kBackupNotSaved;
    // The saving scope has closed, so no use remains from this call and the folder can go at once.
    // The comparison guards against work_ having been cleared at quit.
    if (saved && work_ == work) cleanupExport();
  } catch (...) {
    // Only stored here, because co_await is not allowed inside a catch handler and describing the
    // failure has to wait.
    failure = std::current_exception();
  }
  std::optional<QString> problem;
  if (failure) {
    QCoro::Task<QString> describing = describeBackupFailure(failure);
    problem = co_await describing;
  }
  if (self) finishOperation(std::move(problem));
}

// The earlier choice is cleared before the dialog opens, so after a cancel or a failed check there
// is nothing to restore.
QCoro::Task<void> LibraryBackupState::choose() {
  if (!canStart()) co_return;
  QPointer<LibraryBackupState> self = this;
  const std::shared_ptr<LibraryBackupService> service = service_;
  const std::shared_ptr<LibraryBackupPrompts> prompts = prompts_;
  busy_ = true;
  error_.reset();
  preview_.reset();
  chosen_.reset();
  status_.reset();
  emit changed();
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<QString>> picking = prompts->chooseArchive();
    const std::optional<QString> path = co_await picking;
    if (!self) co_return;
    if (path && !path->isEmpty()) {
      status_ = kBackupChecking;
      emit changed();
      QCoro::Task<BackupPreview> inspecting = service->inspect(*path);
      const BackupPreview preview = co_await inspecting;
      if (!self) co_return;
      // Path and preview are set with no co_await between them, so canRestore() cannot pair one
      // archive with the preview of another.
      chosen_ = *path;
      preview_ = preview;
      status_.reset();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  std::optional<QString> problem;
  if (failure) {
    QCoro::Task<QString> describing = describeBackupFailure(failure);
    problem = co_await describing;
  }
  if (self) finishOperation(std::move(problem));
}

QCoro::Task<void> LibraryBackupState::restore() {
  if (!canRestore()) co_return;
  QPointer<LibraryBackupState> self = this;
  const std::shared_ptr<LibraryBackupService> service = service_;
  const std::shared_ptr<LibraryBackupHost> host = host_;
  const std::shared_ptr<LibraryBackupPrompts> prompts = prompts_;
  QPointer<LocalPackRepository> repository = repository_;
  const Reload reload = reload_;
  // Copied before the question is asked. busy_ is not set yet, so another operation may start
  // while the dialog is open; the restore still uses the archive that the question described.
  const QString archive = *chosen_;
  const BackupPreview preview = *preview_;
  const QString question = QStringLiteral("将新增 ") + QString::number(preview.newPacks) + QStringLiteral(" 条素材、") +
                           QString::number(preview.newTakes) +
                           QStringLiteral(" 条录像。已有记录保留当前修改，并在本机保留恢复前副本。");
  bool confirmed = false;
  try {
    QCoro::Task<bool> asking = prompts->confirmRestore(question);
    confirmed = co_await asking;
  } catch (const std::exception &failure) {
    // A dialog that fails counts as a refusal, as confirmed stays false.
    qDebug() << "the restore confirmation failed:" << failure.what();
  }
  if (!self || !confirmed || !canRestore()) co_return;
  busy_ = true;
  error_.reset();
  status_ = kBackupRestoring;
  emit changed();
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<qint64>> space = spaceOrNone(host->availableSpace());
    const std::optional<qint64> available = co_await space;
    // There is no self test from here until the library has been read again: a confirmed restore
    // runs to its end even if the page is left.
    checkSpace(preview.bytesNeeded, available);
    QCoro::Task<RestoreResult> restoring = service->restore(archive);
    co_await restoring;
    // The library on disk is now the merged one: the repository reads it whether or not
    // the page is still shown. A failed read keeps the list it had, never an empty one.
    bool reloaded = false;
    try {
      if (!reload && !repository) throw std::logic_error("no pack repository");
      QCoro::Task<void> loading = reload ? reload() : repository->load();
      co_await loading;
      reloaded = true;
    } catch (const std::exception &e) {
      // Not passed on as a failure of the restore, because the merge on disk has already
      // succeeded.
      qWarning() << "reading the library after a restore failed:" << e.what();
    }
    if (!self) co_return;
    cleanupExport();
    // Reached only on success. After a failure the choice and its preview remain, so the restore
    // can be tried again.
    preview_.reset();
    chosen_.reset();
    status_ = kBackupRestored;
    if (!reloaded) error_ = kBackupReloadFailed;
  } catch (...) {
    failure = std::current_exception();
  }
  std::optional<QString> problem;
  if (failure) {
    QCoro::Task<QString> describing = describeBackupFailure(failure);
    problem = co_await describing;
  }
  if (!self) co_return;
  // A restore that failed after its commit began may have kept its merged copy.
  QCoro::Task<void> listing = readKeptCopies(service);
  co_await listing;
  if (self) finishOperation(std::move(problem));
}
