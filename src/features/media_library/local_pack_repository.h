#pragma once
// The user's library of packs: the library root, the pack index "packs_index.json", the
// video copies in "pack_videos" and the covers in "pack_covers". The whole list lives in
// memory; every change goes through an operation below, which persists the full list
// through one AtomicJsonStore and then emits changed().
//
// Each operation holds one pass of the root's LibraryWriteGate from its first file step
// to its last, so a restore never swaps the library in the middle of one. The list is
// written only over the index this repository last read or wrote: when the file on disk
// has changed since (a restore put another library in place), the write fails.
//
// Everything runs on the UI thread; operations interleave only at their awaits. File
// copies, reads and checks run on workers, and so do the decoding of the index and the
// encoding of its text. Media copies land under a ".partial" name and are renamed when
// complete.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include "core/completion.h"
#include "core/records/dance_pack.h"
#include "infrastructure/storage/atomic_json_store.h"
#include "infrastructure/storage/library_write_gate.h"

class TakeRepository;
class VideoThumbnailService;

class LocalPackRepository : public QObject {
  Q_OBJECT
 public:
  // Runs on the path of a fresh comparison copy before it is stored (the practice
  // screen opens its player on it); a failure drops the copy.
  using PrepareCompareVideo = std::function<QCoro::Task<void>(QString path)>;

  // `covers` makes and deletes cover images. `rootPath` replaces the default root
  // (the folder "kolvane" in the user's documents folder).
  explicit LocalPackRepository(std::shared_ptr<VideoThumbnailService> covers,
                               std::optional<QString> rootPath = std::nullopt, QObject *parent = nullptr);
  ~LocalPackRepository() override;

  // The takes of the library, told when a pack's video moves; both live for the whole run.
  void setTakeRepository(TakeRepository *takes) { takes_ = takes; }

  // The library root; computed on the first call and then kept. With `create` the
  // folder is made with its missing ancestors.
  QCoro::Task<QString> storageDirectory(bool create = true);

  // Reads the index (a failed read blocks every write until a later load succeeds),
  // moves a legacy library in when the index is empty, repairs media paths that point
  // into an older root, then emits changed().
  QCoro::Task<void> load();

  QList<DancePack> packs() const { return packs_; }
  std::optional<DancePack> byId(const QString &id) const;
  bool isLoaded() const { return loaded_; }
  bool loadFailed() const { return loadFailed_; }

  // Copies the video into "pack_videos", makes a cover and puts a new pack in front.
  QCoro::Task<DancePack> importVideo(QString sourcePath, QString title);
  // Stores the pack stamped with updatedAt = now, in place of the pack with its id or
  // in front when there is none. Callers keep the pack they handed over.
  QCoro::Task<void> upsert(DancePack pack);
  // The renamed pack, or none when no pack has the id. A blank title keeps the old one.
  QCoro::Task<std::optional<DancePack>> rename(QString id, QString title);
  // Copies a new main video and remakes the cover. Once the index is written, the pack's
  // takes that compared against the old video compare against the new one, and then the
  // old video is removed when it is one of the library's own files that no pack and no
  // take names any more.
  QCoro::Task<DancePack> relocateMainVideo(QString id, QString sourcePath);
  // Copies a comparison video, awaits `prepare` on the copy, then stores it unless the
  // pack's comparison changed meanwhile.
  QCoro::Task<DancePack> attachCompareVideo(QString id, QString sourcePath, PrepareCompareVideo prepare);
  // Copies an angle video and appends it to the pack's angles.
  QCoro::Task<DancePack> attachAngle(QString label, QString id, QString sourcePath);
  // Drops the comparison video (and its file when it is not a take).
  QCoro::Task<DancePack> clearCompareVideo(QString id);
  // The pack, with a cover made when it had none; none when no pack has the id.
  QCoro::Task<std::optional<DancePack>> ensureCover(QString id);
  // Removes the pack and the media files no other pack uses. Named for the keyword.
  QCoro::Task<void> deletePack(QString id);

  // The app is closing: media copies in flight stop and leave nothing behind, an
  // operation whose copy already finished drops it instead of storing it, and every
  // later operation fails. Completes once no writer holds the root's write gate; the
  // gate then stays closed for the rest of the run.
  QCoro::Task<void> stopForExit();
  bool isStopping() const { return stopping_->load(); }
  // Completes once no write operation (import, upsert, relocation, ...) is running.
  QCoro::Task<void> drain();
  bool hasPendingWrites() const { return writesInFlight_ > 0; }
  // Runs the event loop until no write is running or `bound` has passed (the app's
  // exit waits here for the last saves); true when nothing is left.
  bool waitForPendingWrites(std::chrono::milliseconds bound);

  static QString indexFileName() { return QStringLiteral("packs_index.json"); }

 signals:
  void changed();

 private:
  // Counts one write operation from its call to its end.
  class WriteTrack {
   public:
    explicit WriteTrack(LocalPackRepository *repository);
    ~WriteTrack();
    WriteTrack(const WriteTrack &) = delete;
    WriteTrack &operator=(const WriteTrack &) = delete;

   private:
    QPointer<LocalPackRepository> repository_;
  };

  // The identity of the index file on disk; none when there is no index.
  struct IndexStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const IndexStamp &) const = default;
  };
  static std::optional<IndexStamp> stampOf(const QString &file);

  QString ensureRootPath();
  // Waits for a pass of the root's write gate. Every public operation that changes files
  // takes exactly one; the helpers below marked "pass held" never enter the gate, since
  // an enter nested in a held pass waits forever behind a pending close.
  LibraryWriteGate::EnterAwaiter enterGate();
  void assertWritable() const;
  // Pass held.
  QCoro::Task<void> makeFolder(QString folder);
  // Reads the index and repairs its media paths (see load), all on the worker, after
  // making the root folder when `makeRoot`; true when some path was repaired and the list
  // still has to be written.
  QCoro::Task<bool> loadIndex(QString root, bool makeRoot = false);
  // Pass held. Writes the list as it is at the call unless the index on disk is no longer
  // the one last read or written here; writes run one after another in call order. Packs
  // not written since they last changed are encoded on the worker.
  QCoro::Task<void> persist();
  // Pass held: upsert itself.
  QCoro::Task<void> upsertHeld(DancePack pack);
  // Pass held.
  QCoro::Task<bool> migrateFromLegacyRoots(QString root);
  bool referencedByAnotherPack(const QString &path, const QString &id) const;
  // A media file of pack `id` that can go with it: set, directly in one of the library's
  // media folders under `root`, and named by no other pack.
  bool removableMediaOf(const QString &id, const QString &path, const QString &root) const;
  // The pack `id` as it is now, after an await; when it has gone meanwhile, the file
  // copied for it is removed and the call fails.
  DancePack currentOrDiscard(const QString &id, const QString &copied) const;
  // Pass held. Stores `pack` with `changes` through upsert and returns it as handed over.
  QCoro::Task<DancePack> storeChanged(DancePack pack, DancePack::Changes changes);
  // Pass held, as are the two after it.
  QCoro::Task<QString> ensureVideosFolder();
  QCoro::Task<void> copyMedia(QString source, QString target);
  QCoro::Task<std::optional<QString>> makeCover(QString id, QString root, QString video);
  // makeCover, with a failure logged and answered as no cover.
  QCoro::Task<std::optional<QString>> coverOrNone(QString id, QString root, QString video);
  // Fails, removing `copied` (and `cover` when set), once stopForExit has begun.
  void discardIfStopping(const QString &copied, const std::optional<QString> &cover = std::nullopt) const;
  // Removes what a kill between an index write and the removal it allows leaves behind:
  // the files in "pack_videos" and the ".partial" copies in "pack_covers" and
  // "follow_recordings" that no pack, take row or save journal names, and the take videos
  // an interrupted take delete had listed for removal. Other take videos stay. `listing`
  // gives the files in each media folder, listed since the gate was entered.
  using MediaListing = QList<QPair<QString, QStringList>>;
  QCoro::Task<void> removeUnnamedMedia(QString root, QFuture<MediaListing> listing);
  int indexOf(const QString &id) const;
  // Every change of the list goes through these, which keep encoded_ in step.
  void putAt(qsizetype i, DancePack pack);
  void putFront(DancePack pack);
  void removeAllWithId(const QString &id);

  // The JSON text of the pack at one place of packs_, empty until that pack is first
  // written. A new pack at a place gets a new revision, so a text encoded on the worker
  // is kept only while its place still holds the pack it was made from.
  struct EncodedPack {
    quint64 revision = 0;
    QByteArray text;
  };
  EncodedPack freshEncoding() { return EncodedPack{++revisions_, {}}; }
  // Keeps the texts a write encoded for the places whose pack has not changed since.
  void keepEncoded(const QList<EncodedPack> &written);

  std::shared_ptr<VideoThumbnailService> covers_;
  TakeRepository *takes_ = nullptr;
  std::optional<QString> rootPath_;
  QList<DancePack> packs_;
  QList<EncodedPack> encoded_;
  quint64 revisions_ = 0;
  AtomicJsonStore store_;
  // The index as last read or written here.
  std::optional<IndexStamp> indexStamp_;
  // Finishes when the last persist queued so far has ended.
  QFuture<void> persistTail_;
  bool loadFailed_ = false;
  bool loaded_ = false;
  // Shared with the copies on workers.
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<LibraryWriteGate::Closure> exitClosure_;
  int writesInFlight_ = 0;
  std::vector<Completion<void>> drainWaiters_;
};
