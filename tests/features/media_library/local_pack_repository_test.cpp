#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWidget>
#include "support/file_fixtures.h"
#include "support/json_fixtures.h"
#include "support/file_size_limit.h"
#include "support/media_fixtures.h"
#include "support/run_task.h"

#include "core/json/json.h"
#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/media_library/pack_repository_scope.h"
#include "features/library_backup/library_backup_service.h"
#include "features/recording/local_take_repository.h"
#include "core/records/practice_take_dto.h"
#include "infrastructure/media/tool_video_thumbnail_service.h"
#include "infrastructure/media/video_thumbnail_service.h"
#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/library_write_gate.h"

namespace {

using fixtures::readAll;
using fixtures::writeRaw;

// Covers without the thumbnail tool: a small file per pack, or none when told to fail.
class FakeCovers : public VideoThumbnailService {
 public:
  bool fail = false;
  QStringList generatedFor;
  QStringList deleted;

  QCoro::Task<std::optional<QString>> generate(QString packId, QString libraryRoot, QString videoPath) override {
    generatedFor.append(packId);
    if (fail || !QFileInfo::exists(videoPath)) co_return std::nullopt;
    const QString cover = libraryRoot + "/pack_covers/" + packId + ".jpg";
    QDir().mkpath(libraryRoot + "/pack_covers");
    QFile f(cover);
    f.open(QIODevice::WriteOnly);
    f.write("jpeg");
    co_return cover;
  }
  QCoro::Task<QString> coversDir(QString libraryRoot) override {
    QDir().mkpath(libraryRoot + "/pack_covers");
    co_return libraryRoot + "/pack_covers";
  }
  QCoro::Task<void> deleteCover(std::optional<QString> path) override {
    if (path && !path->isEmpty()) {
      deleted.append(*path);
      QFile::remove(*path);
    }
    co_return;
  }
};

DancePack makePack(const QString &id, const QString &video, std::function<void(DancePack::Fields &)> edit = {}) {
  DancePack::Fields f;
  f.id = id;
  f.title = id;
  f.videoPath = video;
  f.createdAt = *LocalDateTime::fromFields(2026, 1, 2, 3, 4, 5);
  if (edit) edit(f);
  return DancePack(std::move(f));
}

QByteArray indexOf(const QList<DancePack> &packs) {
  Json list = Json::array();
  for (const DancePack &p : packs) list.push_back(p.toJson());
  return dumpJsonBytes(list);
}

QStringList ids(const QList<DancePack> &packs) {
  QStringList out;
  for (const DancePack &p : packs) out.append(p.id());
  return out;
}

// Replaces the index the way a restore's commit does, with the root's write gate closed:
// a new file renamed over it, or no index at all when `text` is null.
QCoro::Task<void> replaceIndexLikeARestore(QString root, QString index, QByteArray text) {
  LibraryWriteGate::CloseAwaiter closing = LibraryWriteGate::forRoot(root).close();
  const LibraryWriteGate::Closure closure = co_await closing;
  if (text.isNull()) {
    QFile::remove(index);
    co_return;
  }
  writeRaw(index + ".incoming", text);
  EXPECT_EQ(std::rename(QFile::encodeName(index + ".incoming").constData(), QFile::encodeName(index).constData()), 0);
}

template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task) {
  co_await task;
}

}  // namespace

// Each test runs with a home folder of its own, so the library root is
// <home>/Documents/kolvane, found the way the app finds it.
class PackRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHome_ = qgetenv("HOME");
    savedConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    root = home.path() + "/Documents/kolvane";
    index = root + "/packs_index.json";
    videos = root + "/pack_videos";
    covers = std::make_shared<FakeCovers>();
    repo = std::make_unique<LocalPackRepository>(covers);
  }
  void TearDown() override {
    qputenv("HOME", savedHome_);
    qputenv("XDG_CONFIG_HOME", savedConfig_);
  }
  // A source video outside the library (any bytes do where no player reads them).
  QString source(const QString &name, const QByteArray &bytes = "video bytes") {
    const QString path = home.path() + "/Downloads/" + name;
    writeRaw(path, bytes);
    return path;
  }
  void seed(const QList<DancePack> &packs) {
    writeRaw(index, indexOf(packs));
    fixtures::runTask(repo->load());
  }
  QStringList videoFiles() const { return QDir(videos).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir home;
  QString root, index, videos;
  std::shared_ptr<FakeCovers> covers;
  std::unique_ptr<LocalPackRepository> repo;

 private:
  QByteArray savedHome_, savedConfig_;
};

TEST_F(PackRepositoryTest, RootIsKolvaneInTheDocumentsFolder) {
  EXPECT_EQ(fixtures::runTask(repo->storageDirectory(false)), root);
  EXPECT_FALSE(QFileInfo::exists(root));
  fixtures::runTask(repo->load());
  EXPECT_TRUE(QFileInfo(root).isDir());
  EXPECT_TRUE(repo->isLoaded());
  EXPECT_TRUE(repo->packs().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(index));  // an empty library writes nothing
}

// A bad index blocks every writer and leaves the file alone until a load succeeds.
TEST_F(PackRepositoryTest, WriteGuardLocksAfterBadIndexAndUnlocksAfterGoodLoad) {
  // A pack row holding arrays nested one level deeper than any reader accepts.
  const auto nestedRow = [](int depth) {
    return "[{\"id\":\"pack_1\",\"x\":" + fixtures::nestedArrays(depth - 2) + "}]";
  };
  const std::string tooDeep = nestedRow(kMaxJsonNesting + 1);
  // Many good packs and one bad one near the end: the packs are read in parts.
  std::string lateBad = "[";
  for (int i = 0; i < 500; ++i) lateBad += "{\"id\":\"p" + std::to_string(i) + "\"},";
  lateBad += "{\"id\":\"x\",\"muted\":\"yes\"},{\"id\":\"z\"}]";
  const struct {
    std::string text;
    const char *message;  // expected text of the load error, when it is the repository's own
  } badIndexes[] = {
      {"{}", "练习库索引格式无效"}, {"\"[]\"", "练习库索引格式无效"}, {"not json", nullptr}, {"[1]", nullptr},
      {"[{}]", nullptr}, {R"([{"id":5}])", nullptr},
      {R"([{"id":"a","videoFocus":{"primary":{"x":0,"y":0,"scale":9}}}])", nullptr},
      {R"([{"id":"a"},])", nullptr}, {R"([,{"id":"a"}])", nullptr}, {R"([{"id":"a"}{"id":"b"}])", nullptr},
      {R"([{"id":"a"},{"id":"b"])", nullptr}, {R"([{"id":"a"}] [])", nullptr}, {R"([{"id":"a"},"])", nullptr},
      {"\xEF\xBB\xBF[]", nullptr}, {"[{\"id\":\"a\xFF\"}]", nullptr}, {lateBad, nullptr},
      {tooDeep, nullptr},
  };
  const QString video = source("a.mp4");
  for (const auto &bad : badIndexes) {
    SCOPED_TRACE(bad.text.substr(0, 80));
    seed({makePack("pack_1", video)});
    writeRaw(index, QByteArray::fromStdString(bad.text));
    try {
      fixtures::runTask(repo->load());
      ADD_FAILURE() << "the load should fail";
    } catch (const std::exception &e) {
      if (bad.message) {
        EXPECT_STREQ(e.what(), bad.message);
      }
    }
    EXPECT_TRUE(repo->loadFailed());
    EXPECT_EQ(ids(repo->packs()), QStringList{"pack_1"});  // the list stays as it was

    const std::vector<std::pair<const char *, std::function<void()>>> writers = {
        {"importVideo", [&] { fixtures::runTask(repo->importVideo(video, "x")); }},
        {"upsert", [&] { fixtures::runTask(repo->upsert(makePack("pack_2", video))); }},
        {"rename", [&] { fixtures::runTask(repo->rename("pack_1", "new")); }},
        {"relocateMainVideo", [&] { fixtures::runTask(repo->relocateMainVideo("pack_1", video)); }},
        {"attachCompareVideo", [&] { fixtures::runTask(repo->attachCompareVideo("pack_1", video, {})); }},
        {"attachAngle", [&] { fixtures::runTask(repo->attachAngle("左", "pack_1", video)); }},
        {"clearCompareVideo", [&] { fixtures::runTask(repo->clearCompareVideo("pack_1")); }},
        {"deletePack", [&] { fixtures::runTask(repo->deletePack("pack_1")); }},
    };
    for (const auto &[name, write] : writers) {
      try {
        write();
        ADD_FAILURE() << name << " wrote through the guard";
      } catch (const StateError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("练习库读取失败，禁止覆盖原索引")) << name;
      }
    }
    EXPECT_EQ(readAll(index), QByteArray::fromStdString(bad.text));
    EXPECT_TRUE(videoFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(video));

    writeRaw(index, "[]");
    fixtures::runTask(repo->load());
    EXPECT_FALSE(repo->loadFailed());
    EXPECT_NO_THROW(fixtures::runTask(repo->upsert(makePack("pack_2", video))));
  }
  writeRaw(index, QByteArray::fromStdString(nestedRow(kMaxJsonNesting)));
  fixtures::runTask(repo->load());
  EXPECT_EQ(ids(repo->packs()), QStringList{"pack_1"});
}

TEST_F(PackRepositoryTest, ImportsARealVideoIntoTheDocumentsFolder) {
  const QString clip = home.path() + "/Videos/排练 clip.mp4";
  QDir().mkpath(home.path() + "/Videos");
  ASSERT_TRUE(fixtures::makeVideo(clip, 1.0));
  // The real cover maker: the thumbnail tool built beside the tests.
  repo = std::make_unique<LocalPackRepository>(std::make_shared<ToolVideoThumbnailService>());
  fixtures::runTask(repo->load());
  QSignalSpy changed(repo.get(), &LocalPackRepository::changed);

  const DancePack pack = fixtures::runTask(repo->importVideo(clip, "   "));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(pack.id().startsWith("pack_"));
  EXPECT_EQ(pack.title(), QStringLiteral("排练 clip"));
  EXPECT_EQ(pack.videoPath(), videos + "/" + pack.id() + ".mp4");
  EXPECT_EQ(readAll(pack.videoPath()), readAll(clip));
  EXPECT_EQ(videoFiles(), QStringList{pack.id() + ".mp4"});  // no partial copy left
  EXPECT_EQ(pack.coverPath(), std::optional<QString>(root + "/pack_covers/" + pack.id() + ".jpg"));
  EXPECT_TRUE(readAll(root + "/pack_covers/" + pack.id() + ".jpg").startsWith("\xFF\xD8\xFF"));  // a JPEG
  EXPECT_EQ(QDir(root + "/pack_covers").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
  ASSERT_EQ(pack.practiceSlots().size(), 1);
  EXPECT_EQ(pack.practiceSlots()[0].id(), "slot_" + pack.id().mid(5));
  EXPECT_EQ(pack.practiceSlots()[0].name(), QStringLiteral("整段"));
  EXPECT_FALSE(pack.muted());
  EXPECT_EQ(pack.lastLoopMode(), "auto");
  EXPECT_EQ(pack.tags(), QStringList{QStringLiteral("本地")});
  EXPECT_EQ(pack.createdAt(), *pack.updatedAt());

  // The index on disk holds exactly the pack handed back.
  LocalPackRepository again(covers);
  fixtures::runTask(again.load());
  ASSERT_EQ(again.packs().size(), 1);
  EXPECT_EQ(again.packs()[0], pack);
}

// The real cover maker cannot make its folder: the pack is stored without a cover.
TEST_F(PackRepositoryTest, ImportWithoutACoverWhenTheCoversFolderCannotBeMade) {
  repo = std::make_unique<LocalPackRepository>(std::make_shared<ToolVideoThumbnailService>());
  fixtures::runTask(repo->load());
  writeRaw(root + "/pack_covers", "a file where the folder goes");
  const DancePack pack = fixtures::runTask(repo->importVideo(source("a.mp4"), "a"));
  EXPECT_FALSE(pack.coverPath().has_value());
  EXPECT_EQ(videoFiles(), QStringList{pack.id() + ".mp4"});
  LocalPackRepository again(covers);
  fixtures::runTask(again.load());
  EXPECT_EQ(again.packs(), QList<DancePack>{pack});
}

TEST_F(PackRepositoryTest, ImportNamesAndTitles) {
  fixtures::runTask(repo->load());
  const struct {
    const char *file;
    const char *title;
    const char *expectedTitle;
    const char *expectedExt;
  } cases[] = {
      {"Clip.MOV", "", "Clip", ".MOV"},
      {"noext", " ", "noext", ".mp4"},
      {"a.b.webm", "  我的舞  ", "我的舞", ".webm"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const DancePack pack = fixtures::runTask(repo->importVideo(source(c.file), c.title));
    EXPECT_EQ(pack.title(), QString::fromUtf8(c.expectedTitle));
    EXPECT_EQ(QFileInfo(pack.videoPath()).fileName(), pack.id() + c.expectedExt);
    EXPECT_EQ(repo->packs().front().id(), pack.id());  // newest first
  }
  // Imports within one millisecond still get their own id and file.
  const QStringList made = ids(repo->packs());
  EXPECT_EQ(QSet<QString>(made.begin(), made.end()).size(), 3);
  EXPECT_EQ(videoFiles().size(), 3);

  const QString missing = home.path() + "/Downloads/gone.mp4";
  try {
    fixtures::runTask(repo->importVideo(missing, "x"));
    FAIL();
  } catch (const StateError &e) {
    EXPECT_EQ(e.text(), QStringLiteral("源视频不存在：") + missing);
  }
  // A copy that fails part-way leaves nothing in the library.
  const QString big = source("big.mp4", QByteArray(64 * 1024, 'v'));
  {
    fixtures::FileSizeLimit limit(16 * 1024);
    EXPECT_THROW(fixtures::runTask(repo->importVideo(big, "big")), FileSystemError);
  }
  EXPECT_EQ(videoFiles().size(), 3);
  EXPECT_EQ(repo->packs().size(), 3);
}

// Any valid index text loads, whatever its layout, and the first write puts every pack
// back in the library's own form.
TEST_F(PackRepositoryTest, LoadsAnyLayoutAndTheFirstWriteIsInTheLibrarysOwnForm) {
  const QString video = source("a.mp4");
  QByteArray text = "\n [\n";
  for (int i = 0; i < 300; ++i) {
    if (i > 0) text += " ,\r\n\t";
    // Keys out of order, an unknown key, a whole number as a real, brackets and quotes in texts.
    text += "{ \"title\" : \"舞段 [" + QByteArray::number(i) + "], {\\\"x\\\"}\\u0041\" , \"later\": [1, {\"a\": \"]\"}],"
            " \"lastSpeed\": 1, \"id\": \"pack_" + QByteArray::number(i) + "\", \"videoPath\": \"" + video.toUtf8() + "\" }";
  }
  text += "\n]\n";
  writeRaw(index, text);
  fixtures::runTask(repo->load());
  ASSERT_EQ(repo->packs().size(), 300);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(repo->packs()[i].id(), QStringLiteral("pack_%1").arg(i));
    EXPECT_EQ(repo->packs()[i].title(), QStringLiteral("舞段 [%1], {\"x\"}A").arg(i));
  }
  EXPECT_EQ(readAll(index), text);  // nothing to repair: the load writes nothing

  fixtures::runTask(repo->rename("pack_7", "七"));
  EXPECT_EQ(readAll(index), indexOf(repo->packs()));

  // A deeply nested unknown value takes the whole-text parse, with the same result.
  const QByteArray deep = "[{\"id\":\"pack_d\",\"later\":" + QByteArray(30, '[') + QByteArray(30, ']') + "}," +
                          indexOf({makePack("pack_e", video)}).mid(1);
  writeRaw(index, deep);
  fixtures::runTask(repo->load());
  EXPECT_EQ(ids(repo->packs()), (QStringList{"pack_d", "pack_e"}));
}

// The load and the first write spread their work over the worker pool from a pool thread:
// with a pool of one thread they must still finish (no waiting for threads that are taken).
TEST_F(PackRepositoryTest, LoadAndFirstWriteFinishOnAPoolOfOneThread) {
  const QString video = source("a.mp4");
  QList<DancePack> packs;
  for (int i = 0; i < 300; ++i) packs.append(makePack(QStringLiteral("pack_%1").arg(i), video));
  writeRaw(index, indexOf(packs));
  QThreadPool *pool = QThreadPool::globalInstance();
  const int threads = pool->maxThreadCount();
  pool->setMaxThreadCount(1);
  fixtures::runTask(repo->load());
  fixtures::runTask(repo->rename("pack_0", "零"));
  pool->setMaxThreadCount(threads);
  EXPECT_EQ(repo->packs().size(), 300);
  EXPECT_EQ(readAll(index), indexOf(repo->packs()));
}

// Packs encoded for one write are kept for the next only while their place still holds
// the same pack: a change that lands while the first write encodes is what the file keeps.
TEST_F(PackRepositoryTest, AChangeDuringTheFirstWriteIsNotUndoneByALaterOne) {
  const QString video = source("a.mp4");
  QList<DancePack> packs;
  for (int i = 0; i < 400; ++i) packs.append(makePack(QStringLiteral("pack_%1").arg(i), video));
  seed(packs);
  auto first = repo->rename("pack_1", "一");  // encodes all 400 on the worker
  auto second = repo->rename("pack_2", "二");  // meanwhile changes pack_2
  fixtures::runTask(std::move(first));
  fixtures::runTask(std::move(second));
  fixtures::runTask(repo->rename("pack_3", "三"));
  EXPECT_EQ(readAll(index), indexOf(repo->packs()));
  LocalPackRepository again(covers);
  fixtures::runTask(again.load());
  EXPECT_EQ(again.byId("pack_1")->title(), QStringLiteral("一"));
  EXPECT_EQ(again.byId("pack_2")->title(), QStringLiteral("二"));
  EXPECT_EQ(again.byId("pack_3")->title(), QStringLiteral("三"));
}

TEST_F(PackRepositoryTest, UpsertPlacesAndOrdersWrites) {
  const QString video = source("a.mp4");
  seed({makePack("pack_1", video), makePack("pack_2", video)});
  QSignalSpy changed(repo.get(), &LocalPackRepository::changed);

  DancePack::Changes retitle;
  retitle.title = "二";
  fixtures::runTask(repo->upsert(repo->byId("pack_2")->copyWith(retitle)));
  fixtures::runTask(repo->upsert(makePack("pack_3", video)));
  EXPECT_EQ(ids(repo->packs()), (QStringList{"pack_3", "pack_1", "pack_2"}));
  EXPECT_EQ(repo->byId("pack_2")->title(), QStringLiteral("二"));
  EXPECT_TRUE(repo->byId("pack_2")->updatedAt().has_value());
  EXPECT_EQ(changed.count(), 2);

  // Two upserts without waiting: the file ends with both changes.
  retitle.title = "一";
  auto first = repo->upsert(repo->byId("pack_1")->copyWith(retitle));
  retitle.title = "三";
  auto second = repo->upsert(repo->byId("pack_3")->copyWith(retitle));
  fixtures::runTask(std::move(second));
  fixtures::runTask(std::move(first));
  EXPECT_EQ(readAll(index), indexOf(repo->packs()));
  LocalPackRepository again(covers);
  fixtures::runTask(again.load());
  EXPECT_EQ(again.byId("pack_1")->title(), QStringLiteral("一"));
  EXPECT_EQ(again.byId("pack_3")->title(), QStringLiteral("三"));
}

TEST_F(PackRepositoryTest, FailedPersistUndoesAnUpsertAndKeepsAnImportWithoutNotifying) {
  const QString video = source("a.mp4");
  seed({makePack("pack_1", video)});
  const QByteArray before = readAll(index);
  QDir().mkpath(index + ".pending/blocked");  // the store cannot write its pending file
  QSignalSpy changed(repo.get(), &LocalPackRepository::changed);

  const std::vector<std::pair<const char *, std::function<void()>>> writers = {
      {"upsert new", [&] { fixtures::runTask(repo->upsert(makePack("pack_2", video))); }},
      {"upsert known",
       [&] { fixtures::runTask(repo->upsert(repo->byId("pack_1")->copyWith({.title = QString("changed")}))); }},
      {"importVideo", [&] { fixtures::runTask(repo->importVideo(video, "x")); }},
  };
  for (const auto &[name, write] : writers) {
    EXPECT_THROW(write(), FileSystemError) << name;
  }
  // A failed upsert leaves the list as stored, so no screen shows a change that is not on disk.
  EXPECT_EQ(repo->packs().size(), 2);
  EXPECT_FALSE(repo->byId("pack_2").has_value());
  EXPECT_EQ(repo->byId("pack_1")->title(), makePack("pack_1", video).title());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(readAll(index), before);
  EXPECT_FALSE(repo->hasPendingWrites());

  // attachCompareVideo alone puts the pack back, and drops its copy.
  EXPECT_THROW(fixtures::runTask(repo->attachCompareVideo("pack_1", video, {})), FileSystemError);
  EXPECT_FALSE(repo->byId("pack_1")->compareVideoPath().has_value());
  for (const QString &f : videoFiles()) EXPECT_FALSE(f.contains("_compare_")) << f.toStdString();
}

// An index that changed on disk after the load (a restore, or a library removed) is never
// written over; after a new load writes go through again.
TEST_F(PackRepositoryTest, WritesOnlyOverTheIndexLastReadOrWritten) {
  const QString video = source("a.mp4");
  const QByteArray restored = indexOf({makePack("pack_r", video)});
  const struct {
    const char *name;
    bool seeded;
    QByteArray replacement;
  } cases[] = {
      {"replaced", true, restored},
      {"removed", true, QByteArray()},
      {"made where there was none", false, restored},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(index);
    if (c.seeded) {
      seed({makePack("pack_1", video)});
    } else {
      fixtures::runTask(repo->load());
    }
    fixtures::runTask(replaceIndexLikeARestore(root, index, c.replacement));
    try {
      fixtures::runTask(repo->upsert(makePack("pack_2", video)));
      ADD_FAILURE() << "wrote over the changed index";
    } catch (const StateError &e) {
      EXPECT_EQ(e.text(), QStringLiteral("练习库已在别处更改，请重新读取"));
    }
    EXPECT_EQ(readAll(index), c.replacement.isNull() ? QByteArray("<missing>") : c.replacement);

    fixtures::runTask(repo->load());
    fixtures::runTask(repo->upsert(makePack("pack_2", video)));
    EXPECT_EQ(readAll(index), indexOf(repo->packs()));
  }
}

// A restore that commits while an operation runs never loses the restored index: the
// operation either ends before the restore closes the gate, or fails without writing.
TEST_F(PackRepositoryTest, RestoreDuringAnOperationKeepsTheRestoredIndex) {
  const QString video = source("a.mp4");
  const QByteArray restored = indexOf({makePack("pack_r", video)});
  QString prepared;
  auto preparedByARestore = [&](QString path) {
    prepared = path;
    return replaceIndexLikeARestore(root, index, restored);
  };
  const std::vector<std::pair<const char *, std::function<QCoro::Task<void>()>>> operations = {
      {"importVideo", [&] { return discard(repo->importVideo(video, QStringLiteral("x"))); }},
      {"relocateMainVideo", [&] { return discard(repo->relocateMainVideo(QStringLiteral("pack_a"), video)); }},
      {"attachAngle", [&] { return discard(repo->attachAngle(QStringLiteral("左"), QStringLiteral("pack_a"), video)); }},
      {"attachCompareVideo", [&] { return discard(repo->attachCompareVideo(QStringLiteral("pack_a"), video, {})); }},
      {"clearCompareVideo", [&] { return discard(repo->clearCompareVideo(QStringLiteral("pack_a"))); }},
      {"ensureCover", [&] { return discard(repo->ensureCover(QStringLiteral("pack_a"))); }},
      {"rename", [&] { return discard(repo->rename(QStringLiteral("pack_a"), QStringLiteral("新"))); }},
      {"upsert", [&] { return repo->upsert(makePack("pack_b", video)); }},
      {"deletePack", [&] { return repo->deletePack(QStringLiteral("pack_a")); }},
  };
  for (const auto &[name, start] : operations) {
    SCOPED_TRACE(name);
    writeRaw(videos + "/pack_a_compare_1.mp4", "c");
    seed({makePack("pack_a", video, [&](DancePack::Fields &f) { f.compareVideoPath = videos + "/pack_a_compare_1.mp4"; })});
    QCoro::Task<void> operation = start();
    QCoro::Task<void> restore = replaceIndexLikeARestore(root, index, restored);
    try {
      fixtures::runTask(std::move(operation));
    } catch (const StateError &e) {
      EXPECT_EQ(e.text(), QStringLiteral("练习库已在别处更改，请重新读取"));
    }
    fixtures::runTask(std::move(restore));
    EXPECT_EQ(readAll(index), restored);
  }

  // The player prepares a comparison copy without a pass; a restore that lands then
  // makes the attach fail and drops the copy.
  seed({makePack("pack_a", video)});
  try {
    fixtures::runTask(repo->attachCompareVideo("pack_a", video, preparedByARestore));
    ADD_FAILURE() << "attached over the restored index";
  } catch (const StateError &e) {
    EXPECT_EQ(e.text(), QStringLiteral("练习库已在别处更改，请重新读取"));
  }
  EXPECT_EQ(readAll(index), restored);
  EXPECT_TRUE(prepared.startsWith(videos + "/pack_a_compare_"));
  EXPECT_FALSE(QFileInfo::exists(prepared));
  EXPECT_FALSE(LibraryWriteGate::forRoot(root).isClosed());
  EXPECT_EQ(LibraryWriteGate::forRoot(root).passes(), 0);
}

TEST_F(PackRepositoryTest, DeleteRemovesOnlyUnsharedFilesOfTheLibrary) {
  writeRaw(videos + "/shared.mp4", "v");
  writeRaw(videos + "/pack_a_compare_1.mp4", "c");
  writeRaw(videos + "/pack_a_angle_1.mp4", "g");
  writeRaw(root + "/pack_covers/shared.jpg", "j");
  writeRaw(root + "/follow_recordings/take.mp4", "t");
  const QString outside = source("user_file.mp4");  // a hand-edited index points here
  const DancePack a = makePack("pack_a", videos + "/shared.mp4", [&](DancePack::Fields &f) {
    f.compareVideoPath = videos + "/pack_a_compare_1.mp4";
    f.angles = {PackAngle("angle_1", "左", videos + "/pack_a_angle_1.mp4"), PackAngle("angle_2", "右", outside)};
    f.coverPath = root + "/pack_covers/shared.jpg";
    f.lastFollowRecordingPath = root + "/follow_recordings/take.mp4";
  });
  const DancePack b = makePack("pack_b", videos + "/shared.mp4",
                               [&](DancePack::Fields &f) { f.coverPath = root + "/pack_covers/./shared.jpg"; });
  const DancePack c = makePack("pack_c", outside);
  seed({a, b, c});

  fixtures::runTask(repo->deletePack("pack_a"));
  EXPECT_EQ(ids(repo->packs()), (QStringList{"pack_b", "pack_c"}));
  EXPECT_TRUE(QFile::exists(videos + "/shared.mp4"));             // B's main video
  EXPECT_TRUE(QFile::exists(root + "/pack_covers/shared.jpg"));   // B's cover, by another spelling
  EXPECT_FALSE(QFile::exists(videos + "/pack_a_compare_1.mp4"));
  EXPECT_FALSE(QFile::exists(videos + "/pack_a_angle_1.mp4"));
  EXPECT_TRUE(QFile::exists(root + "/follow_recordings/take.mp4"));  // a take's video
  EXPECT_TRUE(QFile::exists(outside));
  EXPECT_TRUE(covers->deleted.isEmpty());

  fixtures::runTask(repo->deletePack("pack_c"));  // its only video lies outside the library
  EXPECT_TRUE(QFile::exists(outside));
  fixtures::runTask(repo->deletePack("pack_x"));  // unknown: nothing happens
  fixtures::runTask(repo->deletePack("pack_b"));
  EXPECT_FALSE(QFile::exists(videos + "/shared.mp4"));
  EXPECT_EQ(covers->deleted, QStringList{root + "/pack_covers/./shared.jpg"});
  EXPECT_EQ(readAll(index), QByteArray("[]"));
}

// The pack compares against one of its takes: the take's video stays for the take
// repository, which keeps or deletes it as the user chose.
TEST_F(PackRepositoryTest, DeleteLeavesTheVideoOfACompareTake) {
  const QString take = root + "/follow_recordings/take_1.mp4";
  writeRaw(take, "t");
  seed({makePack("pack_a", source("a.mp4"), [&](DancePack::Fields &f) {
    f.compareVideoPath = take;
    f.compareTakeId = "take_1";
  })});
  fixtures::runTask(repo->deletePack("pack_a"));
  EXPECT_TRUE(repo->packs().isEmpty());
  EXPECT_EQ(readAll(take), QByteArray("t"));
}

TEST_F(PackRepositoryTest, DeleteOrClearWithFailedPersistKeepsTheFiles) {
  writeRaw(videos + "/pack_a.mp4", "v");
  writeRaw(videos + "/pack_a_compare_1.mp4", "c");
  seed({makePack("pack_a", videos + "/pack_a.mp4",
                 [&](DancePack::Fields &f) { f.compareVideoPath = videos + "/pack_a_compare_1.mp4"; })});
  QDir().mkpath(index + ".pending/blocked");
  EXPECT_THROW(fixtures::runTask(repo->clearCompareVideo("pack_a")), FileSystemError);
  EXPECT_TRUE(QFile::exists(videos + "/pack_a_compare_1.mp4"));
  EXPECT_THROW(fixtures::runTask(repo->deletePack("pack_a")), FileSystemError);
  EXPECT_TRUE(QFile::exists(videos + "/pack_a.mp4"));
}

TEST_F(PackRepositoryTest, CompareVideoAttachClearAndRace) {
  const QString clip = source("cmp.mkv");
  writeRaw(videos + "/pack_a_compare_1.mp4", "old");
  seed({makePack("pack_a", videos + "/pack_a.mp4",
                 [&](DancePack::Fields &f) {
                   f.compareVideoPath = videos + "/pack_a_compare_1.mp4";
                   f.compareOffsetSec = 1.5;
                 })});

  QString prepared;
  const DancePack attached = fixtures::runTask(repo->attachCompareVideo(
      "pack_a", clip, [&prepared](QString path) -> QCoro::Task<void> {
        prepared = path;
        co_return;
      }));
  EXPECT_EQ(attached.compareVideoPath(), std::optional<QString>(prepared));
  EXPECT_TRUE(QFileInfo(prepared).fileName().startsWith("pack_a_compare_"));
  EXPECT_TRUE(prepared.endsWith(".mkv"));
  EXPECT_EQ(attached.compareOffsetSec(), 0.0);
  EXPECT_EQ(readAll(prepared), readAll(clip));
  EXPECT_FALSE(QFile::exists(videos + "/pack_a_compare_1.mp4"));  // the old copy is gone
  EXPECT_EQ(*repo->byId("pack_a"), attached);

  // Another action sets a comparison take while the player prepares.
  const QStringList before = videoFiles();
  try {
    fixtures::runTask(repo->attachCompareVideo("pack_a", clip, [this](QString) -> QCoro::Task<void> {
      DancePack::Changes take;
      take.compareTakeId = "take_1";
      QCoro::Task<void> stored = repo->upsert(repo->byId("pack_a")->copyWith(take));
      co_await stored;
    }));
    FAIL();
  } catch (const StateError &e) {
    EXPECT_EQ(e.text(), QStringLiteral("对比视频已更改，请重新选择"));
  }
  EXPECT_EQ(videoFiles(), before);
  EXPECT_EQ(repo->byId("pack_a")->compareTakeId(), std::optional<QString>("take_1"));

  // With a take set, clearing keeps the file (a take's video is not ours to delete here).
  DancePack cleared = fixtures::runTask(repo->clearCompareVideo("pack_a"));
  EXPECT_FALSE(cleared.compareVideoPath() || cleared.compareTakeId());
  EXPECT_TRUE(QFile::exists(prepared));
  // Without a take the copy is deleted.
  DancePack::Changes back;
  back.compareVideoPath = prepared;
  fixtures::runTask(repo->upsert(repo->byId("pack_a")->copyWith(back)));
  fixtures::runTask(repo->clearCompareVideo("pack_a"));
  EXPECT_FALSE(QFile::exists(prepared));
}

// A relocated pack's old copy goes once the index names the new one, so deleting the
// pack afterwards leaves no media file; a copy another pack still plays stays.
// Stopping for exit while an import runs: the import fails and leaves nothing, the
// index stays as it was, and later writes fail at once.
TEST_F(PackRepositoryTest, StopForExitDropsTheImportInFlightAndRefusesLaterCopies) {
  fixtures::runTask(repo->load());
  fixtures::runTask(repo->importVideo(source("kept.mp4"), "留下"));
  const QStringList filesBefore = videoFiles();
  const QByteArray indexBefore = readAll(index);
  QCoro::Task<DancePack> importing = repo->importVideo(source("late.mp4", QByteArray(1 << 20, 'v')), "晚到");
  fixtures::runTask(repo->stopForExit());
  // Refused at its next step, or cancelled inside its copy.
  EXPECT_ANY_THROW(fixtures::runTask(std::move(importing)));
  EXPECT_EQ(videoFiles(), filesBefore);
  EXPECT_EQ(readAll(index), indexBefore);
  EXPECT_EQ(repo->packs().size(), 1);
  EXPECT_THROW(fixtures::runTask(repo->relocateMainVideo(repo->packs()[0].id(), source("again.mp4"))), StateError);
  EXPECT_EQ(videoFiles(), filesBefore);
}

// The first load removes what a kill between an index write and the removal it allows
// leaves in the media folders: every file in "pack_videos" that no pack, take row or save
// journal names (a journal that cannot be read still keeps the video named after it), the
// ".partial" copies in "pack_covers" and "follow_recordings", and the take videos that an
// interrupted delete listed and no row names any more. Another take video no row names was
// kept on purpose and stays. Without readable take rows only the ".partial" copies outside
// "follow_recordings" can be judged, and the removals list stays for a later start.
TEST_F(PackRepositoryTest, FirstLoadRemovesMediaThatNothingNames) {
  const auto takeRow = [&](const QString &id, const QString &video, const QString &reference) {
    PracticeTake::Fields f;
    f.id = id;
    f.packId = QStringLiteral("pack_1");
    f.videoPath = video;
    f.referencePath = reference;
    f.createdAt = *LocalDateTime::fromFields(2026, 5, 1, 10, 0, 0);
    return PracticeTakeDto::encode(PracticeTake(f));
  };
  const QString takes = root + "/follow_recordings";
  struct Row {
    QString path;
    bool kept;            // with readable take rows
    bool keptUnreadable;  // with an unreadable take index
  };
  const std::vector<Row> rows = {
      {videos + "/pack_1.mp4", true, true},
      {videos + "/pack_1.mp4.partial", false, false},
      {videos + "/pack_2.mp4", false, true},
      {videos + "/pack_1-relinked-5.mp4", true, true},  // a take row's reference
      {videos + "/pack_1-relinked-4.mp4", true, true},  // a journal's reference
      {root + "/pack_covers/pack_1.jpg.partial", false, false},
      {root + "/pack_covers/pack_9.jpg", true, true},
      {takes + "/take_1.mp4", true, true},
      {takes + "/take_1.mp4.partial", false, true},
      {takes + "/take_2.mp4", false, true},  // listed, its row gone: a kill after the index write
      {takes + "/take_6.mp4", true, true},   // no row: kept when its pack was deleted
      {takes + "/take_7.mp4", true, true},   // listed, its row still there: a kill before the index write
      {takes + "/take_3.mp4", true, true},   // a journal's target
      {takes + "/take_4.mp4", true, true},   // the target of a journal that cannot be read
      {takes + "/take_5.mp4", true, true},   // a row naming it under an older root
      {takes + "/legacy.mp4", true, true},   // the pack's older single recording
  };
  for (const bool readableTakes : {true, false}) {
    SCOPED_TRACE(readableTakes ? "readable take rows" : "unreadable take index");
    QDir(root).removeRecursively();
    for (const Row &row : rows) writeRaw(row.path, "bytes");
    const Json takeRows = Json::array({takeRow("take_1", takes + "/take_1.mp4", videos + "/pack_1-relinked-5.mp4"),
                              takeRow("take_5", "/old/root/follow_recordings/take_5.mp4", videos + "/pack_1.mp4"),
                              takeRow("take_7", takes + "/take_7.mp4", videos + "/pack_1.mp4")});
    writeRaw(root + "/takes_index.json", readableTakes ? dumpJsonBytes(takeRows) : QByteArray("{\"not\":\"a list\"}"));
    const QString removals = root + "/" + LocalTakeRepository::removalsFileName();
    writeRaw(removals, dumpJsonBytes(jsonTextArray({takes + "/take_2.mp4", takes + "/take_7.mp4"})));
    Json journal = takeRow("take_3", takes + "/take_3.mp4", videos + "/pack_1-relinked-4.mp4");
    journal["pendingSourcePath"] = jsonText(home.path() + "/recorder/recording_1.mp4");
    writeRaw(root + "/recording_recovery/take_3.json", dumpJsonBytes(journal));
    writeRaw(root + "/recording_recovery/take_4.json", "{\"id\":");
    writeRaw(index, indexOf({makePack("pack_1", videos + "/pack_1.mp4", [&](DancePack::Fields &f) {
               f.lastFollowRecordingPath = takes + "/legacy.mp4";
             })}));
    repo = std::make_unique<LocalPackRepository>(covers);
    fixtures::runTask(repo->load());
    for (const Row &row : rows) {
      EXPECT_EQ(QFile::exists(row.path), readableTakes ? row.kept : row.keptUnreadable) << row.path.toStdString();
    }
    EXPECT_EQ(QFile::exists(removals), !readableTakes);
  }
}

// "Deleting the pack but keeping its takes" leaves their videos for good: no later start
// removes them and the library still backs up. Deleting everything removes them at once.
TEST_F(PackRepositoryTest, TakeVideosKeptByAPackDeleteSurviveLaterStarts) {
  for (const bool keepTakes : {true, false}) {
    SCOPED_TRACE(keepTakes ? "takes kept" : "all deleted");
    QDir(root).removeRecursively();
    repo = std::make_unique<LocalPackRepository>(covers);
    auto takes = std::make_unique<LocalTakeRepository>(root);
    repo->setTakeRepository(takes.get());
    fixtures::runTask(repo->load());
    const DancePack pack = fixtures::runTask(repo->importVideo(source("dance.mp4"), "练习"));
    QStringList saved;
    for (const QString &id : {QStringLiteral("take_1"), QStringLiteral("take_2")}) {
      PracticeTake::Fields f;
      f.id = id;
      f.packId = pack.id();
      f.videoPath = source(id + " recording.mp4", "recorded");
      f.referencePath = pack.videoPath();
      f.createdAt = *LocalDateTime::fromFields(2026, 5, 1, 10, 0, 0);
      saved << fixtures::runTask(takes->save(PracticeTake(f))).videoPath();
    }
    // As the home screen deletes a pack: the pack, then its takes.
    fixtures::runTask(repo->deletePack(pack.id()));
    fixtures::runTask(takes->deleteForPack(pack.id(), !keepTakes));

    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      repo = std::make_unique<LocalPackRepository>(covers);
      takes = std::make_unique<LocalTakeRepository>(root);
      repo->setTakeRepository(takes.get());
      fixtures::runTask(repo->load());
      EXPECT_TRUE(fixtures::runTask(takes->listForPack(pack.id())).empty());
      for (const QString &video : saved) EXPECT_EQ(QFile::exists(video), keepTakes) << video.toStdString();
    }
    EXPECT_FALSE(QFile::exists(root + "/" + LocalTakeRepository::removalsFileName()));
    EXPECT_NO_THROW(fixtures::runTask(LibraryBackupService(root).exportTo(home.path() + "/library.kolvanebackup")));
  }
}

// A pack recorded against, then relocated: its takes compare against the new copy, the
// old one goes and the library can be backed up. Deleting the takes and the pack, in
// either order, leaves no media file.
TEST_F(PackRepositoryTest, RelocatingAPackWithTakesKeepsThemExportableAndLeavesNoMediaBehind) {
  for (const bool takesFirst : {true, false}) {
    SCOPED_TRACE(takesFirst ? "takes deleted first" : "pack deleted first");
    QDir(root).removeRecursively();
    repo = std::make_unique<LocalPackRepository>(covers);
    LocalTakeRepository takes(root);
    repo->setTakeRepository(&takes);
    fixtures::runTask(repo->load());
    const DancePack pack = fixtures::runTask(repo->importVideo(source("dance.mp4"), "练习"));
    PracticeTake::Fields f;
    f.id = QStringLiteral("take_1");
    f.packId = pack.id();
    f.videoPath = source("recording.mp4", "recorded");
    f.referencePath = pack.videoPath();
    f.createdAt = *LocalDateTime::fromFields(2026, 5, 1, 10, 0, 0);
    fixtures::runTask(takes.save(PracticeTake(f)));

    const DancePack moved = fixtures::runTask(repo->relocateMainVideo(pack.id(), source("dance copy.mp4")));
    const DancePack again = fixtures::runTask(repo->relocateMainVideo(pack.id(), source("dance copy 2.mp4")));
    EXPECT_EQ(videoFiles(), QStringList{QFileInfo(again.videoPath()).fileName()});
    const std::vector<PracticeTake> listed = fixtures::runTask(takes.listForPack(pack.id()));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].referencePath(), again.videoPath());
    EXPECT_NO_THROW(fixtures::runTask(LibraryBackupService(root).exportTo(home.path() + "/library.kolvanebackup")));

    if (takesFirst) {
      fixtures::runTask(takes.deleteTake(QStringLiteral("take_1")));
      fixtures::runTask(repo->deletePack(pack.id()));
    } else {
      fixtures::runTask(repo->deletePack(pack.id()));
      fixtures::runTask(takes.deleteForPack(pack.id(), true));
    }
    for (const QString &folder : {QStringLiteral("pack_videos"), QStringLiteral("follow_recordings")}) {
      EXPECT_TRUE(QDir(root + "/" + folder).isEmpty()) << QDir(root + "/" + folder).entryList().join(", ").toStdString();
    }
    EXPECT_FALSE(QFile::exists(moved.videoPath()));
  }
}

TEST_F(PackRepositoryTest, RelocationThenDeleteLeavesNoMediaBehind) {
  fixtures::runTask(repo->load());
  const DancePack pack = fixtures::runTask(repo->importVideo(source("first.mp4"), "练习"));
  const QString imported = pack.videoPath();
  const DancePack once = fixtures::runTask(repo->relocateMainVideo(pack.id(), source("second.mp4")));
  EXPECT_FALSE(QFile::exists(imported));
  EXPECT_EQ(videoFiles(), QStringList{QFileInfo(once.videoPath()).fileName()});
  const QByteArray indexed = readAll(index);
  EXPECT_TRUE(indexed.contains(QFileInfo(once.videoPath()).fileName().toUtf8()));

  // Another pack plays the current copy: relocating keeps it for that pack.
  fixtures::runTask(repo->upsert(makePack("pack_other", once.videoPath())));
  const DancePack twice = fixtures::runTask(repo->relocateMainVideo(pack.id(), source("third.mp4")));
  EXPECT_TRUE(QFile::exists(once.videoPath()));
  fixtures::runTask(repo->deletePack("pack_other"));
  EXPECT_FALSE(QFile::exists(once.videoPath()));

  fixtures::runTask(repo->deletePack(pack.id()));
  EXPECT_TRUE(videoFiles().isEmpty()) << videoFiles().join(", ").toStdString();
  EXPECT_FALSE(QFile::exists(twice.videoPath()));
}

TEST_F(PackRepositoryTest, RelocateAngleRenameAndCover) {
  const QString video = source("main.mp4");
  seed({makePack("pack_a", video, [](DancePack::Fields &f) { f.coverPath = "/nowhere/old.jpg"; })});

  const DancePack angled = fixtures::runTask(repo->attachAngle("侧面", "pack_a", source("side.MP4")));
  ASSERT_EQ(angled.angles().size(), 1);
  EXPECT_EQ(angled.angles()[0].label(), QStringLiteral("侧面"));
  EXPECT_EQ(QFileInfo(angled.angles()[0].videoPath()).fileName(), "pack_a_" + angled.angles()[0].id() + ".MP4");
  EXPECT_FALSE(angled.activeAngleId().has_value());

  covers->fail = true;  // no cover from the new video: the old cover path stays
  const DancePack moved = fixtures::runTask(repo->relocateMainVideo("pack_a", source("new.mov")));
  EXPECT_TRUE(QFileInfo(moved.videoPath()).fileName().startsWith("pack_a-relinked-"));
  EXPECT_EQ(moved.coverPath(), std::optional<QString>("/nowhere/old.jpg"));
  EXPECT_EQ(moved.angles(), angled.angles());
  EXPECT_TRUE(QFile::exists(video));  // the old main video stays

  covers->fail = false;
  const std::optional<DancePack> covered = fixtures::runTask(repo->ensureCover("pack_a"));
  EXPECT_EQ(covered->coverPath(), std::optional<QString>(root + "/pack_covers/pack_a.jpg"));
  covers->generatedFor.clear();
  EXPECT_EQ(covered->coverPath(), repo->byId("pack_a")->coverPath());
  EXPECT_EQ(fixtures::runTask(repo->ensureCover("pack_a")), repo->byId("pack_a"));  // a present cover is kept
  EXPECT_TRUE(covers->generatedFor.isEmpty());
  EXPECT_EQ(fixtures::runTask(repo->ensureCover("pack_x")), std::nullopt);

  const DancePack stored = *repo->byId("pack_a");
  EXPECT_EQ(fixtures::runTask(repo->rename("pack_a", "  ")), stored);
  EXPECT_EQ(repo->byId("pack_a")->title(), "pack_a");
  EXPECT_EQ(fixtures::runTask(repo->rename("pack_a", " 新名 "))->title(), QStringLiteral("新名"));
  EXPECT_EQ(fixtures::runTask(repo->rename("pack_x", "y")), std::nullopt);

  const std::vector<std::pair<const char *, std::function<void()>>> unknown = {
      {"relocateMainVideo", [&] { fixtures::runTask(repo->relocateMainVideo("pack_x", video)); }},
      {"attachAngle", [&] { fixtures::runTask(repo->attachAngle("l", "pack_x", video)); }},
      {"attachCompareVideo", [&] { fixtures::runTask(repo->attachCompareVideo("pack_x", video, {})); }},
      {"clearCompareVideo", [&] { fixtures::runTask(repo->clearCompareVideo("pack_x")); }},
  };
  for (const auto &[name, call] : unknown) {
    try {
      call();
      ADD_FAILURE() << name;
    } catch (const StateError &e) {
      EXPECT_EQ(e.text(), QStringLiteral("找不到舞段：pack_x")) << name;
    }
  }
}

// A FIFO chosen as a source is refused at once, and no call keeps the library's write gate.
TEST_F(PackRepositoryTest, FifoSourcesAreRefusedAtOnce) {
  seed({makePack("pack_a", source("a.mp4"))});
  const fixtures::Fifo fifo(home.path() + "/Downloads/pipe.mp4");
  const std::vector<std::pair<const char *, std::function<void()>>> calls = {
      {"importVideo", [&] { fixtures::runTask(repo->importVideo(fifo.path(), "x")); }},
      {"relocateMainVideo", [&] { fixtures::runTask(repo->relocateMainVideo("pack_a", fifo.path())); }},
      {"attachAngle", [&] { fixtures::runTask(repo->attachAngle("左", "pack_a", fifo.path())); }},
      {"attachCompareVideo", [&] { fixtures::runTask(repo->attachCompareVideo("pack_a", fifo.path(), {})); }},
  };
  for (const auto &[name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << name << " accepted a FIFO";
    } catch (const StateError &e) {
      EXPECT_EQ(e.text(), QStringLiteral("源视频不存在：") + fifo.path()) << name;
    }
  }
  EXPECT_TRUE(videoFiles().isEmpty());
  EXPECT_NO_THROW(fixtures::runTask(repo->rename("pack_a", "still writable")));
}

// Ids come from restored backups; one that is not a plain name never reaches a file name.
TEST_F(PackRepositoryTest, RefusesIdsThatAreNotPlainFileNames) {
  const QString video = source("main.mp4");
  const QStringList badIds{"../escape", "a/b", "", "x y", "..", "名"};
  QList<DancePack> packs;
  for (const QString &id : badIds) packs.append(makePack(id, video));
  seed(packs);
  for (const QString &id : badIds) {
    SCOPED_TRACE(id.toStdString());
    const std::vector<std::function<void()>> calls = {
        [&] { fixtures::runTask(repo->relocateMainVideo(id, video)); },
        [&] { fixtures::runTask(repo->attachAngle("l", id, video)); },
        [&] { fixtures::runTask(repo->attachCompareVideo(id, video, {})); },
        [&] { fixtures::runTask(repo->ensureCover(id)); },
    };
    for (const auto &call : calls) {
      try {
        call();
        ADD_FAILURE() << "accepted";
      } catch (const StateError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("舞段编号不能用作文件名：") + id);
      }
    }
  }
  EXPECT_TRUE(videoFiles().isEmpty());
  EXPECT_TRUE(covers->generatedFor.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(root + "/escape"));
}

TEST_F(PackRepositoryTest, LoadRepairsMediaMovedFromAnOlderRootOnce) {
  const QString old = home.path() + "/OldDisk/kolvane";
  writeRaw(videos + "/pack_a.mp4", "v");
  writeRaw(videos + "/pack_a_angle_1.mp4", "g");
  writeRaw(root + "/pack_covers/pack_a.jpg", "j");
  writeRaw(root + "/follow_recordings/take_1.mp4", "t");
  const DancePack moved = makePack("pack_a", old + "/pack_videos/pack_a.mp4", [&](DancePack::Fields &f) {
    f.angles = {PackAngle("angle_1", "左", old + "/pack_videos/pack_a_angle_1.mp4")};
    f.coverPath = old + "/pack_covers/pack_a.jpg";
    f.lastFollowRecordingPath = old + "/follow_recordings/take_1.mp4";
    f.compareVideoPath = old + "/pack_videos/gone.mp4";  // missing here too: unchanged
  });
  const DancePack fine = makePack("pack_b", videos + "/pack_a.mp4");
  const QByteArray original = indexOf({moved, fine});
  writeRaw(index, original);

  fixtures::runTask(repo->load());
  const DancePack repaired = *repo->byId("pack_a");
  EXPECT_EQ(repaired.videoPath(), videos + "/pack_a.mp4");
  EXPECT_EQ(repaired.angles()[0].videoPath(), videos + "/pack_a_angle_1.mp4");
  EXPECT_EQ(repaired.coverPath(), std::optional<QString>(root + "/pack_covers/pack_a.jpg"));
  EXPECT_EQ(repaired.lastFollowRecordingPath(), std::optional<QString>(root + "/follow_recordings/take_1.mp4"));
  EXPECT_EQ(repaired.compareVideoPath(), std::optional<QString>(old + "/pack_videos/gone.mp4"));
  EXPECT_EQ(*repo->byId("pack_b"), fine);
  EXPECT_EQ(readAll(index), indexOf(repo->packs()));
  EXPECT_EQ(readAll(index + ".previous"), original);  // rewritten from the original, once

  // Nothing left to repair: the next load writes nothing.
  QFile::remove(index + ".previous");
  fixtures::runTask(repo->load());
  EXPECT_FALSE(QFileInfo::exists(index + ".previous"));
}

TEST_F(PackRepositoryTest, MigratesALegacyLibraryOnce) {
  const QString shell = home.path() + "/Library/Containers/com.tessaroy.kolvaneShell/Data/Documents/kolvane";
  const QString dance = home.path() + "/Library/Containers/com.tessaroy.dance/Data/Documents/kolvane";
  writeRaw(shell + "/pack_videos/pack_1.mp4", "legacy video");
  writeRaw(shell + "/pack_videos/sub/nested.mp4", "not copied");
  writeRaw(shell + "/pack_covers/pack_1.jpg", "legacy cover");
  writeRaw(shell + "/follow_recordings/take_1.mp4", "take");
  writeRaw(videos + "/pack_1.mp4", "already here");
  writeRaw(shell + "/packs_index.json",
           indexOf({makePack("pack_1", shell + "/pack_videos/pack_1.mp4",
                             [&](DancePack::Fields &f) { f.coverPath = shell + "/pack_covers/pack_1.jpg"; })}));
  writeRaw(dance + "/packs_index.json", indexOf({makePack("pack_9", dance + "/x.mp4")}));

  fixtures::runTask(repo->load());
  ASSERT_EQ(ids(repo->packs()), QStringList{"pack_1"});  // the first candidate wins
  EXPECT_EQ(repo->packs()[0].videoPath(), videos + "/pack_1.mp4");
  EXPECT_EQ(repo->packs()[0].coverPath(), std::optional<QString>(root + "/pack_covers/pack_1.jpg"));
  EXPECT_EQ(readAll(videos + "/pack_1.mp4"), QByteArray("already here"));  // never overwritten
  EXPECT_EQ(readAll(root + "/pack_covers/pack_1.jpg"), QByteArray("legacy cover"));
  EXPECT_EQ(readAll(root + "/follow_recordings/take_1.mp4"), QByteArray("take"));
  EXPECT_FALSE(QFileInfo::exists(videos + "/sub"));
  EXPECT_FALSE(QFileInfo::exists(index + ".pending"));
  EXPECT_TRUE(QFileInfo::exists(shell + "/packs_index.json"));  // the legacy library stays

  // A library that is not empty is never migrated again.
  writeRaw(shell + "/packs_index.json", indexOf({makePack("pack_2", "/x.mp4")}));
  fixtures::runTask(repo->load());
  EXPECT_EQ(ids(repo->packs()), QStringList{"pack_1"});
}

TEST_F(PackRepositoryTest, NoMigrationWithoutHomeOrFromTheRootItself) {
  // The documents library of this home is the root itself: skipped.
  const QString legacy = home.path() + "/Library/Containers/com.tessaroy.dance/Data/Documents/kolvane";
  writeRaw(index, "[]");
  fixtures::runTask(repo->load());
  EXPECT_TRUE(repo->packs().isEmpty());

  writeRaw(legacy + "/packs_index.json", indexOf({makePack("pack_1", legacy + "/pack_videos/a.mp4")}));
  qputenv("HOME", "");
  LocalPackRepository homeless(covers, root);
  fixtures::runTask(homeless.load());
  EXPECT_TRUE(homeless.packs().isEmpty());
}

TEST(PackRepositoryScopeTest, FindsTheNearestScopeAndTellsDependents) {
  QTemporaryDir dir;
  LocalPackRepository repository(std::make_shared<FakeCovers>(), dir.path() + "/kolvane");
  QWidget window;
  new PackRepositoryScope(&repository, &window);
  auto *page = new QWidget(&window);
  auto *button = new QWidget(page);

  int told = 0;
  EXPECT_EQ(&PackRepositoryScope::of(button, [&told] { ++told; }), &repository);
  fixtures::runTask(repository.load());
  EXPECT_EQ(told, 1);
  delete page;  // a dependent that is gone is no longer told
  fixtures::runTask(repository.load());
  EXPECT_EQ(told, 1);

  QWidget outside;
  EXPECT_THROW(PackRepositoryScope::of(&outside), std::logic_error);
}
