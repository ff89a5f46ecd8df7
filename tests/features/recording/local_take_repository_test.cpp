#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "support/file_fixtures.h"
#include "support/json_fixtures.h"
#include "support/file_size_limit.h"
#include "support/run_task.h"

#include "core/json/json.h"
#include "core/state_error.h"
#include "features/recording/local_take_repository.h"
#include "core/records/practice_take_dto.h"
#include "features/recording/take_repository_scope.h"
#include "infrastructure/storage/file_system_error.h"

namespace {

using fixtures::readAll;
using fixtures::writeRaw;

PracticeTake makeTake(const QString &id, const QString &packId, const QString &videoPath, int minute = 0) {
  PracticeTake::Fields f;
  f.id = id;
  f.packId = packId;
  f.videoPath = videoPath;
  f.referencePath = QStringLiteral("/reference/dance.mp4");
  f.createdAt = *LocalDateTime::fromFields(2026, 5, 1, 10, minute, 0);
  f.referenceStartMs = 1000;
  f.referenceEndMs = 5000;
  f.referenceSpeed = 0.75;
  f.selfieMirrored = true;
  return PracticeTake(f);
}

// Sets or clears the file's immutable flag, which makes even root's unlink fail. False
// where the file system or the user cannot.
bool setImmutable(const QString &path, bool on) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// The file stays immutable while this lives, so its folder can always be cleaned up.
struct ImmutableFile {
  explicit ImmutableFile(QString file) : path(std::move(file)), set(setImmutable(path, true)) {}
  ~ImmutableFile() {
    if (set) setImmutable(path, false);
  }
  QString path;
  bool set;
};

QStringList ids(const std::vector<PracticeTake> &takes) {
  QStringList out;
  for (const auto &t : takes) out << t.id();
  return out;
}

// A library root in a temporary folder with its repository.
struct Library {
  QTemporaryDir dir;
  QString root = dir.filePath(QStringLiteral("kolvane"));
  LocalTakeRepository repo{root};

  QString video(const QString &id) const { return root + "/follow_recordings/" + id + ".mp4"; }
  QString journal(const QString &id) const { return root + "/recording_recovery/" + id + ".json"; }
  QString index() const { return root + "/takes_index.json"; }
  QString setAside(const QString &name) const { return root + "/recording_recovery_unreadable/" + name; }
  QString recorded(const QString &name) const { return dir.filePath("recorder/" + name); }

  void writeIndex(const std::vector<PracticeTake> &takes) const {
    Json rows = Json::array();
    for (const auto &t : takes) rows.push_back(PracticeTakeDto::encode(t));
    writeRaw(index(), dumpJsonBytes(rows));
  }
  // The journal a save writes before its copy: the row as stored plus the recorder's file.
  void writeJournal(const QString &id, const QString &source) const {
    Json row = PracticeTakeDto::encode(makeTake(id, "pack_1", video(id)));
    row["pendingSourcePath"] = jsonText(source);
    writeRaw(journal(id), dumpJsonBytes(row));
  }
  std::vector<PracticeTake> list(const QString &packId = QStringLiteral("pack_1")) {
    return fixtures::runTask(repo.listForPack(packId));
  }
};

}  // namespace

// What an interrupted save can leave behind, and what the next operation makes of it.
TEST(LocalTakeRepository, RecoveryFinishesOrKeepsInterruptedSaves) {
  struct Case {
    const char *name;
    std::function<void(Library &)> leaveBehind;
    bool operationFails;
    QStringList listed;
    bool journalStays;
    QByteArray targetBytes;  // "<missing>" when no take video may exist
  };
  const QString id = QStringLiteral("take_1_0");
  const std::vector<Case> cases = {
      {"target copied, journal not yet deleted",
       [&](Library &l) {
         writeRaw(l.video(id), "copied");
         l.writeJournal(id, l.recorded("gone.mp4"));
       },
       false, {id}, false, "copied"},
      {"only a partial copy, recorder's file gone",
       [&](Library &l) {
         writeRaw(l.video(id) + ".partial", "half");
         l.writeJournal(id, l.recorded("gone.mp4"));
       },
       false, {}, true, "<missing>"},
      {"only the recorder's file",
       [&](Library &l) {
         writeRaw(l.recorded("take.mp4"), "recorded");
         writeRaw(l.video(id) + ".partial", "half");
         l.writeJournal(id, l.recorded("take.mp4"));
       },
       false, {id}, false, "recorded"},
      {"neither the target nor the recorder's file",
       [&](Library &l) { l.writeJournal(id, l.recorded("gone.mp4")); },
       false, {}, true, "<missing>"},
      {"an empty target and no file to copy",
       [&](Library &l) {
         writeRaw(l.video(id), "");
         l.writeJournal(id, l.recorded("gone.mp4"));
       },
       false, {}, true, ""},
      {"an unreadable journal: set aside, the operation runs",
       [&](Library &l) {
         writeRaw(l.recorded("take.mp4"), "recorded");
         writeRaw(l.journal(id), "{\"id\":\"take_1_0\",\"pack");
       },
       false, {}, false, "<missing>"},
      {"id already in the index with an old video path",
       [&](Library &l) {
         auto indexed = makeTake(id, "pack_1", "/old/root/elsewhere/take_1_0.mp4").copyWith({.manualOffsetSec = 0.5});
         l.writeIndex({indexed});
         writeRaw(l.video(id), "copied");
         l.writeJournal(id, l.recorded("gone.mp4"));
       },
       false, {id}, false, "copied"},
  };

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Library l;
    c.leaveBehind(l);
    if (c.operationFails) {
      EXPECT_ANY_THROW(l.list());
    } else {
      const auto takes = l.list();
      EXPECT_EQ(ids(takes), c.listed);
      for (const auto &t : takes) EXPECT_EQ(t.videoPath(), l.video(id));
      if (!takes.empty() && QString(c.name).startsWith("id already")) {
        EXPECT_EQ(takes[0].manualOffsetSec(), 0.5);  // the indexed take, its path fixed
      }
      // The index on disk holds what was listed.
      const Json stored = QFileInfo::exists(l.index()) ? parseJson(readAll(l.index())) : Json::array();
      EXPECT_EQ(stored.size(), size_t(c.listed.size()));
    }
    EXPECT_EQ(QFileInfo::exists(l.journal(id)), c.journalStays);
    EXPECT_EQ(readAll(l.video(id)), c.targetBytes);
  }
}

TEST(LocalTakeRepository, RecoveryDropsAJournalWriteThatNeverReachedItsRename) {
  Library l;
  writeRaw(l.recorded("take.mp4"), "recorded");
  writeRaw(l.journal("take_1_0") + ".pending", "{\"id\":\"take_1_0\"");
  EXPECT_TRUE(l.list().empty());
  EXPECT_TRUE(QDir(l.root + "/recording_recovery").isEmpty());
}

TEST(LocalTakeRepository, SaveCopiesIntoLibraryAndSecondSaveCopiesNothing) {
  Library l;
  const QString source = l.recorded("take.mp4");
  writeRaw(source, "first recording");
  const PracticeTake take = makeTake("take_5_1", "pack_1", source);

  const PracticeTake stored = fixtures::runTask(l.repo.save(take));
  EXPECT_EQ(stored.videoPath(), l.video("take_5_1"));
  EXPECT_EQ(stored.copyWith({.videoPath = source}), take);
  EXPECT_EQ(readAll(stored.videoPath()), "first recording");
  EXPECT_TRUE(QFileInfo::exists(source));
  EXPECT_TRUE(QDir(l.root + "/recording_recovery").isEmpty());
  EXPECT_FALSE(QFileInfo::exists(stored.videoPath() + ".partial"));
  EXPECT_EQ(parseJson(readAll(l.index())), Json::array({PracticeTakeDto::encode(stored)}));

  writeRaw(source, "changed afterwards");
  EXPECT_EQ(fixtures::runTask(l.repo.save(take)), stored);
  EXPECT_EQ(readAll(stored.videoPath()), "first recording");
  EXPECT_EQ(l.list().size(), 1u);
}

TEST(LocalTakeRepository, SaveOfMissingOrEmptyFileFailsWithoutJournal) {
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty" : "missing");
    Library l;
    const QString source = l.recorded("take.mp4");
    if (empty) writeRaw(source, "");
    try {
      fixtures::runTask(l.repo.save(makeTake("take_5_1", "pack_1", source)));
      ADD_FAILURE() << "save succeeded";
    } catch (const FileSystemError &e) {
      EXPECT_TRUE(QString::fromStdString(e.what()).startsWith("录像文件不存在或为空"));
    }
    EXPECT_FALSE(QFileInfo::exists(l.journal("take_5_1")));
    EXPECT_FALSE(QFileInfo::exists(l.video("take_5_1")));
    EXPECT_FALSE(QFileInfo::exists(l.index()));
  }
}

// The copy fails after the journal is on disk (a folder stands where the video goes). The
// save is taken back whole: the user was told it failed, so no later operation may store
// it; the retry is a new save of the same take and stores one copy.
TEST(LocalTakeRepository, FailedCopyIsRolledBackAndTheRetryStoresOneCopy) {
  Library l;
  const QString source = l.recorded("take.mp4");
  writeRaw(source, "recorded");
  QDir().mkpath(l.video("take_5_1"));
  const PracticeTake take = makeTake("take_5_1", "pack_1", source);

  EXPECT_THROW(fixtures::runTask(l.repo.save(take)), FileSystemError);
  EXPECT_FALSE(QFileInfo::exists(l.journal("take_5_1")));
  EXPECT_FALSE(QFileInfo::exists(l.video("take_5_1") + ".partial"));
  EXPECT_EQ(readAll(source), "recorded");

  QDir(l.video("take_5_1")).removeRecursively();
  EXPECT_TRUE(l.list().empty());
  EXPECT_EQ(fixtures::runTask(l.repo.ownedStorageBytesForPack("pack_1")), 0);
  EXPECT_FALSE(QFileInfo::exists(l.video("take_5_1")));

  EXPECT_EQ(fixtures::runTask(l.repo.save(take)).videoPath(), l.video("take_5_1"));
  EXPECT_EQ(ids(l.list()), QStringList{"take_5_1"});
  EXPECT_EQ(readAll(l.video("take_5_1")), "recorded");
  EXPECT_TRUE(QDir(l.root + "/recording_recovery").isEmpty());
}

// A save that runs out of room is rolled back and the other operations still run: the
// user can delete takes to make room. With room again nothing turns up on its own; the
// retry stores the take once.
TEST(LocalTakeRepository, ASaveThatRunsOutOfRoomLetsOtherOperationsRun) {
  Library l;
  writeRaw(l.recorded("small.mp4"), "small");
  fixtures::runTask(l.repo.save(makeTake("take_a", "pack_1", l.recorded("small.mp4"))));
  writeRaw(l.recorded("big.mp4"), QByteArray(64 * 1024, 'v'));
  const PracticeTake big = makeTake("take_b", "pack_1", l.recorded("big.mp4"));
  {
    const fixtures::FileSizeLimit limit(16 * 1024);
    EXPECT_THROW(fixtures::runTask(l.repo.save(big)), FileSystemError);
    EXPECT_FALSE(QFileInfo::exists(l.journal("take_b")));
    EXPECT_NO_THROW(fixtures::runTask(l.repo.deleteTake("take_a")));
    EXPECT_TRUE(l.list().empty());
    EXPECT_FALSE(QFileInfo::exists(l.video("take_b") + ".partial"));
    EXPECT_FALSE(QFileInfo::exists(l.video("take_a")));
  }
  EXPECT_TRUE(l.list().empty());
  fixtures::runTask(l.repo.save(big));
  EXPECT_EQ(ids(l.list()), QStringList{"take_b"});
  EXPECT_EQ(QFileInfo(l.video("take_b")).size(), 64 * 1024);
  EXPECT_EQ(QDir(l.root + "/follow_recordings").entryList(QDir::Files), QStringList{"take_b.mp4"});
}

// A journal that cannot be read (broken JSON, not an object, a row that breaks the take
// rules, text that is not UTF-8) is moved aside under its own name, never read again,
// and every operation runs: list, save and delete included. A second one of the same
// name gets a number.
TEST(LocalTakeRepository, UnreadableJournalsAreSetAsideAndOperationsRun) {
  const std::vector<std::pair<const char *, QByteArray>> journals = {
      {"broken JSON", "{\"id\":\"take_x\",\"pack"},
      {"not an object", "[1, 2]"},
      {"a row without an id", "{\"packId\":\"pack_1\"}"},
      {"not UTF-8", "{\"id\":\"take_\xff\"}"},
  };
  for (const auto &[name, text] : journals) {
    SCOPED_TRACE(name);
    Library l;
    writeRaw(l.recorded("a.mp4"), "a");
    fixtures::runTask(l.repo.save(makeTake("take_a", "pack_1", l.recorded("a.mp4"))));
    writeRaw(l.journal("take_x"), text);

    EXPECT_EQ(ids(l.list()), QStringList{"take_a"});
    EXPECT_FALSE(QFileInfo::exists(l.journal("take_x")));
    EXPECT_EQ(readAll(l.setAside("take_x.json")), text);
    EXPECT_TRUE(QDir(l.root + "/recording_recovery").isEmpty());

    writeRaw(l.recorded("b.mp4"), "b");
    fixtures::runTask(l.repo.save(makeTake("take_b", "pack_1", l.recorded("b.mp4"), 1)));
    fixtures::runTask(l.repo.deleteTake("take_a"));
    EXPECT_EQ(ids(l.list()), QStringList{"take_b"});
    EXPECT_EQ(readAll(l.setAside("take_x.json")), text) << "never read or moved again";

    writeRaw(l.journal("take_x"), "again");
    EXPECT_EQ(ids(l.list()), QStringList{"take_b"});
    EXPECT_EQ(readAll(l.setAside("take_x.json.1")), "again");
    EXPECT_EQ(readAll(l.setAside("take_x.json")), text);
  }
}

// A pack's video moved: its takes that compared against the old file compare against the
// new one; takes of another pack and takes on other files keep theirs. The answer says
// whether any take still names the old file. Nothing moves onto a file that is not there.
TEST(LocalTakeRepository, MoveReferencesRewritesThePacksTakesOnly) {
  Library l;
  const QString old = l.root + "/pack_videos/pack_1.mp4";
  const QString moved = l.root + "/pack_videos/pack_1-relinked-1.mp4";
  writeRaw(old, "old");
  const auto save = [&](const QString &id, const QString &pack, const QString &reference) {
    writeRaw(l.recorded(id + ".mp4"), "take");
    fixtures::runTask(l.repo.save(makeTake(id, pack, l.recorded(id + ".mp4")).copyWith({.referencePath = reference})));
  };
  save("take_1", "pack_1", old);
  save("take_2", "pack_1", "/elsewhere/angle.mp4");
  save("take_3", "pack_2", old);
  const auto referenceOf = [&](const QString &id, const QString &pack) {
    for (const PracticeTake &t : l.list(pack)) {
      if (t.id() == id) return t.referencePath();
    }
    return QString("<none>");
  };

  EXPECT_TRUE(fixtures::runTask(l.repo.moveReferences("pack_1", old, moved))) << "no file there: nothing moves";
  EXPECT_EQ(referenceOf("take_1", "pack_1"), old);

  writeRaw(moved, "new");
  EXPECT_TRUE(fixtures::runTask(l.repo.moveReferences("pack_1", old, moved))) << "take_3 of pack_2 still names it";
  EXPECT_EQ(referenceOf("take_1", "pack_1"), moved);
  EXPECT_EQ(referenceOf("take_2", "pack_1"), "/elsewhere/angle.mp4");
  EXPECT_EQ(referenceOf("take_3", "pack_2"), old);
  EXPECT_FALSE(fixtures::runTask(l.repo.moveReferences("pack_2", old, moved)));
  EXPECT_EQ(referenceOf("take_3", "pack_2"), moved);
}

// The recorder's folder after a kill or a closed page: a recording whose journal can be
// finished goes once its take holds the copy, one a journal still waits for stays, and
// every other recording goes. Without a recorder folder nothing is swept.
TEST(LocalTakeRepository, StaleRecordingsGoOnceNoJournalNeedsThem) {
  Library l;
  const QString folder = l.dir.filePath("recorder");
  LocalTakeRepository repo(l.root, folder);
  const QString finished = l.recorded("recording_1.mp4");
  const QString waiting = l.recorded("recording_2.mp4");
  const QString stale = l.recorded("recording_3.mp4");
  const QString empty = l.recorded("recording_4.mp4");
  writeRaw(finished, "finished");
  writeRaw(waiting, "waiting");
  writeRaw(stale, "stale");
  writeRaw(empty, "");
  l.writeJournal("take_1", finished);
  // The copy of this one cannot land: a folder stands where its video goes.
  l.writeJournal("take_2", waiting);
  QDir().mkpath(l.video("take_2"));

  EXPECT_EQ(fixtures::runTask(LocalTakeRepository(l.root).removeStaleRecordings()), 0);
  EXPECT_TRUE(QFileInfo::exists(stale));

  EXPECT_EQ(fixtures::runTask(repo.removeStaleRecordings()), 2);
  EXPECT_EQ(ids(fixtures::runTask(repo.listForPack("pack_1"))), QStringList{"take_1"});
  EXPECT_EQ(readAll(l.video("take_1")), "finished");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"recording_2.mp4"});
  EXPECT_TRUE(QFileInfo::exists(l.journal("take_2")));
}

TEST(LocalTakeRepository, DeleteRemovesOnlyOwnedVideos) {
  Library l;
  writeRaw(l.recorded("a.mp4"), "a");
  const QString outside = l.dir.filePath("elsewhere/b.mp4");
  writeRaw(outside, "b");
  const PracticeTake owned = fixtures::runTask(l.repo.save(makeTake("take_a", "pack_1", l.recorded("a.mp4"))));
  // A take whose video lies outside the library (an older row) is only unlisted.
  fixtures::runTask(l.repo.update(owned.copyWith({.videoPath = outside})));
  fixtures::runTask(l.repo.deleteTake("take_a"));
  EXPECT_TRUE(l.list().empty());
  EXPECT_EQ(readAll(outside), "b");
  EXPECT_EQ(readAll(owned.videoPath()), "a");  // no longer the take's video, so not deleted

  writeRaw(l.recorded("c.mp4"), "c");
  const PracticeTake c = fixtures::runTask(l.repo.save(makeTake("take_c", "pack_1", l.recorded("c.mp4"))));
  fixtures::runTask(l.repo.deleteTake("take_c"));
  EXPECT_FALSE(QFileInfo::exists(c.videoPath()));

  // An unknown id writes nothing: the saved previous index stays what it was.
  const QByteArray previous = readAll(l.index() + ".previous");
  fixtures::runTask(l.repo.deleteTake("take_unknown"));
  EXPECT_EQ(readAll(l.index() + ".previous"), previous);
}

TEST(LocalTakeRepository, DeleteForPackKeepsVideosUnlessAsked) {
  for (bool deleteVideos : {false, true}) {
    SCOPED_TRACE(deleteVideos ? "videos deleted" : "videos kept");
    Library l;
    QStringList videos;
    for (const char *id : {"take_1", "take_2"}) {
      writeRaw(l.recorded(id), id);
      videos << fixtures::runTask(l.repo.save(makeTake(id, "pack_1", l.recorded(id)))).videoPath();
    }
    writeRaw(l.recorded("take_3"), "3");
    fixtures::runTask(l.repo.save(makeTake("take_3", "pack_2", l.recorded("take_3"))));

    fixtures::runTask(l.repo.deleteForPack("pack_1", deleteVideos));
    EXPECT_TRUE(l.list("pack_1").empty());
    EXPECT_EQ(ids(l.list("pack_2")), QStringList{"take_3"});
    for (const QString &v : videos) EXPECT_EQ(QFileInfo::exists(v), !deleteVideos);

    // A pack without takes rewrites the index unchanged.
    const QByteArray before = readAll(l.index());
    fixtures::runTask(l.repo.deleteForPack("pack_none", deleteVideos));
    EXPECT_EQ(readAll(l.index()), before);
    EXPECT_EQ(readAll(l.index() + ".previous"), before);
  }
}

// Once the index no longer lists the take, the delete has happened; a video that cannot
// be removed then is left behind without failing it.
TEST(LocalTakeRepository, DeleteSucceedsWhenTheVideoCannotBeRemoved) {
  const std::vector<std::pair<const char *, std::function<QCoro::Task<void>(LocalTakeRepository &)>>> deletes = {
      {"deleteTake", [](LocalTakeRepository &r) { return r.deleteTake(QStringLiteral("take_1")); }},
      {"deleteForPack", [](LocalTakeRepository &r) { return r.deleteForPack(QStringLiteral("pack_1"), true); }},
  };
  for (const auto &[name, remove] : deletes) {
    SCOPED_TRACE(name);
    Library l;
    writeRaw(l.recorded("take_1"), "1");
    const PracticeTake take = fixtures::runTask(l.repo.save(makeTake("take_1", "pack_1", l.recorded("take_1"))));
    {
      const ImmutableFile kept(take.videoPath());
      if (!kept.set) GTEST_SKIP() << "no immutable files here";
      EXPECT_NO_THROW(fixtures::runTask(remove(l.repo)));
      EXPECT_TRUE(l.list().empty());
    }
    EXPECT_EQ(readAll(take.videoPath()), "1");
  }
}

TEST(LocalTakeRepository, UpdateListOrderAndOwnedBytes) {
  Library l;
  writeRaw(l.recorded("old"), "12345");
  writeRaw(l.recorded("new"), "123");
  const QString outside = l.dir.filePath("elsewhere/x.mp4");
  writeRaw(outside, "1234567");
  fixtures::runTask(l.repo.save(makeTake("take_old", "pack_1", l.recorded("old"), 1)));
  const PracticeTake newer = fixtures::runTask(l.repo.save(makeTake("take_new", "pack_1", l.recorded("new"), 2)));
  l.writeIndex({makeTake("take_old", "pack_1", l.video("take_old"), 1), newer,
                makeTake("take_far", "pack_1", outside, 0)});

  EXPECT_EQ(ids(l.list()), (QStringList{"take_new", "take_old", "take_far"}));
  EXPECT_EQ(fixtures::runTask(l.repo.ownedStorageBytesForPack("pack_1")), 8);

  const PracticeTake calibrated = newer.copyWith({.manualOffsetSec = -0.25, .selfieMirrored = false});
  EXPECT_EQ(fixtures::runTask(l.repo.update(calibrated)), calibrated);
  EXPECT_EQ(l.list()[0], calibrated);
  try {
    fixtures::runTask(l.repo.update(makeTake("take_missing", "pack_1", outside)));
    ADD_FAILURE() << "update succeeded";
  } catch (const StateError &e) {
    EXPECT_EQ(e.text(), "找不到录像：take_missing");
  }
}

TEST(LocalTakeRepository, UnreadableIndexFailsEveryOperation) {
  Library l;
  writeRaw(l.index(), "{\"not\":\"a list\"}");
  EXPECT_THROW(l.list(), JsonReadError);
  writeRaw(l.recorded("a.mp4"), "a");
  EXPECT_ANY_THROW(fixtures::runTask(l.repo.save(makeTake("take_a", "pack_1", l.recorded("a.mp4")))));
  EXPECT_ANY_THROW(fixtures::runTask(l.repo.deleteForPack("pack_1", true)));
  EXPECT_EQ(readAll(l.index()), "{\"not\":\"a list\"}");
  EXPECT_FALSE(QFileInfo::exists(l.video("take_a")));
}

// The index and the journals nest at most as deep as every reader allows: one level more
// fails the operation like any unreadable index, or sets the journal aside.
TEST(LocalTakeRepository, IndexAndJournalsNestedBeyondTheLimitAreUnreadable) {
  // A take row (an object in the index array, or the journal object itself) with one more
  // key holding nested arrays, `depth` levels in all.
  const auto rowText = [](const QString &id, const QString &video, int outerLevels, int depth) {
    QByteArray row = dumpJsonBytes(PracticeTakeDto::encode(makeTake(id, "pack_1", video)));
    row.chop(1);
    return row + ",\"x\":" + QByteArray::fromStdString(fixtures::nestedArrays(depth - outerLevels)) + "}";
  };
  for (const int depth : {kMaxJsonNesting, kMaxJsonNesting + 1}) {
    SCOPED_TRACE(depth);
    const bool readable = depth <= kMaxJsonNesting;
    {
      Library l;
      writeRaw(l.index(), "[" + rowText("take_1", l.video("take_1"), 2, depth) + "]");
      if (readable) {
        EXPECT_EQ(ids(l.list()), QStringList{"take_1"});
      } else {
        EXPECT_THROW(l.list(), JsonReadError);
      }
    }
    {
      Library l;
      writeRaw(l.video("take_2"), "copied");
      writeRaw(l.journal("take_2"), rowText("take_2", l.video("take_2"), 1, depth));
      // A journal too deep to read is set aside like any unreadable one.
      EXPECT_EQ(ids(l.list()), readable ? QStringList{"take_2"} : QStringList{});
      EXPECT_FALSE(QFileInfo::exists(l.journal("take_2")));
      EXPECT_EQ(QFileInfo::exists(l.setAside("take_2.json")), !readable);
    }
  }
}

// Operations issued back to back without waiting run one after another: the list and the
// delete issued while the save copies its video see the saved take.
TEST(LocalTakeRepository, OperationsIssuedDuringSaveWaitForIt) {
  Library l;
  const QString source = l.recorded("big.mp4");
  writeRaw(source, QByteArray(16 << 20, 'x'));

  auto saving = l.repo.save(makeTake("take_big", "pack_1", source));
  auto listing = l.repo.listForPack("pack_1");
  auto deleting = l.repo.deleteTake("take_big");
  auto listingAfter = l.repo.listForPack("pack_1");

  EXPECT_EQ(ids(fixtures::runTask(std::move(listingAfter))), QStringList{});
  EXPECT_EQ(ids(fixtures::runTask(std::move(listing))), QStringList{"take_big"});
  fixtures::runTask(std::move(deleting));
  fixtures::runTask(std::move(saving));
  EXPECT_FALSE(QFileInfo::exists(l.video("take_big")));
}

TEST(LocalTakeRepository, TheExitWaitLastsUntilAQueuedSaveHasLanded) {
  Library l;
  EXPECT_TRUE(l.repo.waitForPendingWork(std::chrono::milliseconds(0))) << "nothing queued";
  const QString source = l.recorded("big.mp4");
  writeRaw(source, QByteArray(16 << 20, 'x'));
  auto saving = l.repo.save(makeTake("take_big", "pack_1", source));
  ASSERT_TRUE(l.repo.waitForPendingWork(std::chrono::seconds(60)));
  EXPECT_TRUE(readAll(l.index()).contains("take_big"));
  EXPECT_EQ(QFileInfo(l.video("take_big")).size(), 16 << 20);
  fixtures::runTask(std::move(saving));
}

TEST(LocalTakeRepository, FailedOperationDoesNotBlockTheNext) {
  Library l;
  writeRaw(l.index(), "[1]");
  auto failing = l.repo.listForPack("pack_1");
  auto next = l.repo.listForPack("pack_1");
  EXPECT_ANY_THROW(fixtures::runTask(std::move(failing)));
  EXPECT_ANY_THROW(fixtures::runTask(std::move(next)));
  writeRaw(l.index(), "[]");
  EXPECT_TRUE(l.list().empty());
}

TEST(TakeRepositoryScope, NearestScopeAboveAndChangeOnlyForAnotherInstance) {
  LocalTakeRepository first(QStringLiteral("/nonexistent/a")), second(QStringLiteral("/nonexistent/b"));
  QObject app;
  auto *scope = new TakeRepositoryScope(&first, &app);
  QObject page(&app);
  QObject button(&page);
  EXPECT_EQ(&TakeRepositoryScope::of(&button), &first);

  auto *inner = new TakeRepositoryScope(&second, &page);
  EXPECT_EQ(&TakeRepositoryScope::of(&button), &second);
  delete inner;

  int changes = 0;
  QObject::connect(scope, &TakeRepositoryScope::repositoryChanged, [&] { ++changes; });
  scope->setRepository(&first);
  EXPECT_EQ(changes, 0);
  scope->setRepository(&second);
  EXPECT_EQ(changes, 1);

  QObject orphan;
  EXPECT_THROW(TakeRepositoryScope::of(&orphan), std::logic_error);
}
