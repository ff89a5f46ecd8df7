#pragma once
// The follow takes of the library: the index "takes_index.json", one video per take in
// "follow_recordings" and one save journal per unfinished save in "recording_recovery".
//
// Operations run one after another on a serial chain. Each starts by finishing what an
// interrupted save left behind (recovery), then reads the index from disk; the repository
// keeps no take list of its own. A save writes its journal (through a flushed ".pending"
// file and a rename) before the video is copied, copies through a flushed ".partial" file,
// and deletes the journal only after the index holds the take, so a crash at any moment
// leaves either no trace of the save or a journal that the next operation completes. A
// delete that removes videos lists them in "take_removals.json" (written like a journal)
// before its index write and drops the list after the unlinks; a kill in between leaves
// the list, and the next operation (or the library's first load) removes the listed
// videos that no row names any more. A video no delete listed is never removed here: one
// kept by a pack delete that keeps its takes stays for good. A
// save that fails (a full disk) takes its journal and its copy back with it, so a take the
// user was told had failed never turns up later; the retry is a new save of the same take.
//
// A journal that cannot be read is moved into "recording_recovery_unreadable" and never
// read again: it would otherwise stop every operation. The first operation of a run logs
// what lies there.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFuture>
#include <QString>

#include "features/recording/take_repository.h"
#include "infrastructure/storage/atomic_json_store.h"

class LocalTakeRepository : public TakeRepository {
 public:
  static QString indexFileName() { return QStringLiteral("takes_index.json"); }
  static QString videosFolderName() { return QStringLiteral("follow_recordings"); }
  static QString journalsFolderName() { return QStringLiteral("recording_recovery"); }
  static QString unreadableJournalsFolderName() { return QStringLiteral("recording_recovery_unreadable"); }
  static QString removalsFileName() { return QStringLiteral("take_removals.json"); }

  // `root` is the library root; empty means the folder "kolvane" in the user's documents
  // folder, worked out on first use. The root is created by every operation.
  // `recorderFolder`, when set, is where the camera writes its recordings: one there that
  // a finished journal was copied from is deleted (the page that asked for the save, which
  // deletes it otherwise, is gone), and removeStaleRecordings sweeps the folder.
  explicit LocalTakeRepository(QString root = {}, QString recorderFolder = {});

  // FileSystemError "录像文件不存在或为空" when the take's video is missing or empty.
  QCoro::Task<PracticeTake> save(PracticeTake take) override;
  // StateError "找不到录像：" + id when no take has the id.
  QCoro::Task<PracticeTake> update(PracticeTake take) override;
  // StateError "找不到录像：" + id when no take has the id; a change that throws stores nothing.
  QCoro::Task<PracticeTake> updateWith(QString takeId, TakeChange change) override;
  QCoro::Task<std::vector<PracticeTake>> listForPack(QString packId) override;
  QCoro::Task<void> deleteTake(QString takeId) override;
  QCoro::Task<void> deleteForPack(QString packId, bool deleteVideos) override;
  QCoro::Task<std::int64_t> ownedStorageBytesForPack(QString packId) override;
  QCoro::Task<bool> moveReferences(QString packId, QString from, QString to) override;

  // Deletes the recordings in the recorder folder that no journal still needs, after the
  // journals that can be finished are. Call it only while nothing records (at start).
  // Gives the number deleted.
  QCoro::Task<int> removeStaleRecordings();

  // Blocking: every media path the take rows and the save journals under `root` name,
  // and the video each journal (also one that cannot be read) would store. Throws when
  // the index cannot be read.
  static QStringList namedMediaBlocking(const QString &root);

  // Blocking: finishes the delete a kill interrupted. Removes each video the removals list
  // names that no take row or journal names (a kill before the index write leaves the row),
  // then drops the list. Throws when the index cannot be read; the list then stays.
  static void finishInterruptedRemovalsBlocking(const QString &root);

  // Runs the event loop until every queued operation (a take save the app's last page
  // started among them) has ended, at most `bound`; true when none is left.
  bool waitForPendingWork(std::chrono::milliseconds bound);

 private:
  // The library root, worked out once (not created here).
  QString rootPath();
  template <typename T>
  QCoro::Task<T> serialized(std::function<QCoro::Task<T>()> operation);

  QCoro::Task<std::vector<PracticeTake>> recover(QString root);
  QCoro::Task<void> writeIndex(QString root, std::vector<PracticeTake> takes);

  QCoro::Task<PracticeTake> saveNow(PracticeTake take);
  QCoro::Task<PracticeTake> updateNow(PracticeTake take);
  QCoro::Task<PracticeTake> updateWithNow(QString takeId, TakeChange change);
  QCoro::Task<std::vector<PracticeTake>> listNow(QString packId);
  QCoro::Task<void> deleteNow(QString takeId);
  QCoro::Task<void> deleteForPackNow(QString packId, bool deleteVideos);
  QCoro::Task<std::int64_t> bytesNow(QString packId);
  QCoro::Task<bool> moveReferencesNow(QString packId, QString from, QString to);
  QCoro::Task<int> removeStaleRecordingsNow();

  std::optional<QString> root_;
  QString recorderFolder_;
  // The journals set aside in earlier runs were logged.
  bool setAsideReported_ = false;
  AtomicJsonStore store_;
  QFuture<void> tail_;
};
