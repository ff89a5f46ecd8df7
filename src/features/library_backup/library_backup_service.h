#pragma once
// Backup of the whole library into one ".kolvanebackup" file, and the merging restore
// of such a file through a staged copy and a journaled swap of directories.
//
// Every operation runs alone on its root: a second one started on the same root (by any
// service object of this process) fails at once with busy. The heavy file work runs on
// worker threads; the coroutines resume on the caller's (UI) thread.
//
// Restore files lie beside the root, in its parent folder:
//   journal  <prefix>.journal.json   (and <journal>.pending while it is rewritten)
//   stage    <prefix>-<token>.stage  the merged copy being built
//   previous <prefix>-<token>.previous  the library as it was before the restore
// where prefix is ".kolvane-restore-" and the first 12 hex digits of the SHA-256 of the
// root's folder name, and token 32 random hex digits of the restore. A stage holds the
// mark file ".kolvane-stage-unfinished" until the journal names it: the recovery removes
// marked stages (a restore killed before its journal) and a leftover <journal>.pending,
// and keeps the unmarked stage a rollback leaves.
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>
#include <QCoroTask>

#include "features/library_backup/backup_preview.h"
#include "features/library_backup/library_backup_exception.h"

struct BackupExportResult {
  QString file;  // the written archive
};

struct RestoreResult {};

// The merged library that a rolled-back restore keeps beside the root under its stage name.
struct KeptRestoreCopy {
  QString path;
  std::int64_t bytes = 0;  // of its regular files
  bool operator==(const KeptRestoreCopy &) const = default;
};

class LibraryBackupService {
 public:
  // `root` is made absolute and normalised; no file is touched.
  explicit LibraryBackupService(const QString &root);

  const QString &root() const { return root_; }

  // Writes an archive of the library to `target` (through a ".partial" file renamed over
  // it at the end; a failure leaves the target as it was).
  QCoro::Task<BackupExportResult> exportTo(QString target);
  // The size an export made right now would have.
  QCoro::Task<std::int64_t> estimateExportBytes();
  // Verifies the whole archive (every digest) and plans its merge; writes nothing.
  QCoro::Task<BackupPreview> inspect(QString archive);
  // Merges the archive into the library. Refuses a plan with conflicts before anything
  // is created. The library as it was stays beside the root as the previous copy.
  QCoro::Task<RestoreResult> restore(QString archive);
  // Finishes or rolls back a restore that a crash interrupted; true when a journal was
  // found and handled. Run at start-up before the library is read.
  QCoro::Task<bool> recoverInterruptedRestore();
  // The merged copies that rolled-back restores left beside the root, by path; none while
  // a journal exists. Reads only, and does not wait for other operations.
  QCoro::Task<std::vector<KeptRestoreCopy>> keptRestoreCopies();

  QString journalPath() const;
  QString stagePath(const QString &token) const;
  QString previousCopyPath(const QString &token) const;

  // Called on the worker after each step of an export or a restore with the step's
  // name; an exception it throws fails the operation at that point. For tests of
  // interrupted operations.
  using StepHook = std::function<void(const QString &step)>;
  void setStepHook(StepHook hook) { hook_ = std::move(hook); }

 private:
  QCoro::Task<bool> recoverLocked();

  QString root_;
  StepHook hook_;
};
