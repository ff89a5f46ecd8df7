/*
 * Runs LocalFileBridge against a scripted host and checks both what the host was asked and what
 * the caller gets back. Host records each call and then returns the current answer, so a test sets
 * the answer before it runs a bridge task. The export tests share a fixture with a backup, a
 * library root and a chosen folder in one temporary directory, and look at the disk afterwards.
 * The remaining tests cover how answers about free space and app info become values, empty results
 * or exceptions.
 */
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "support/file_fixtures.h"
#include "support/file_size_limit.h"
#include "support/run_task.h"

#include "core/state_error.h"
#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/local_file_bridge.h"

namespace {

// Wraps a ready result in the task a channel handler has to return. The parameter is taken by
// value, so the coroutine frame owns its copy after the handler's temporary is gone.
QCoro::Task<MethodResult> answerWith(MethodResult result) { co_return result; }

using fixtures::readAll;
using fixtures::writeRaw;

// Stands in for the host: answers every call on the channel with `answer`.
struct Host {
  BinaryMessenger messenger;
  std::function<MethodResult()> answer;
  QList<MethodCall> calls;

  Host() {
    // The handler keeps a pointer to this Host, so a Host must stay where it was built while its
    // messenger is in use. The call is recorded before the answer is made, so it counts even when
    // the answer is an error.
    messenger.setHandler(LocalFileBridge::channelName(), [this](MethodCall call) {
      calls.append(call);
      return answerWith(answer());
    });
  }
};

}  // namespace

class LocalFileBridgeExport : public ::testing::Test {
 protected:
  // The library root is only named here; the test that needs it on disk creates it.
  void SetUp() override {
    backup = dir.filePath(QStringLiteral("tmp/backups/a.kolvanebackup"));
    libraryRoot = dir.filePath(QStringLiteral("kolvane"));
    chosenFolder = dir.filePath(QStringLiteral("Desktop"));
    writeRaw(backup, QByteArray(8192, 'b'));
    QDir().mkpath(chosenFolder);
  }
  // Plays one whole export: `chosen` is what the host's dialog returns, with an invalid QVariant
  // for a cancelled one. Failures come out of runTask as exceptions. It overwrites host.answer, so
  // a test that wants a host error has to run the bridge itself.
  bool exportTo(const QVariant &chosen) {
    host.answer = [chosen] { return MethodResult::success(chosen); };
    LocalFileBridge bridge(&host.messenger, libraryRoot);
    return fixtures::runTask(bridge.exportFile(backup));
  }
  // Hidden entries are listed too, so a temporary copy with a leading dot would show up.
  QStringList leftovers() const { return QDir(chosenFolder).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir dir;
  Host host;
  QString backup, libraryRoot, chosenFolder;
};

TEST_F(LocalFileBridgeExport, CancelReturnsFalseAndCopiesNothing) {
  EXPECT_FALSE(exportTo(QVariant()));
  ASSERT_EQ(host.calls.size(), 1);
  EXPECT_EQ(host.calls[0].method, QStringLiteral("chooseExportPath"));
  // The host is given the bare file name, not the backup's path in the temporary directory.
  EXPECT_EQ(host.calls[0].arguments.toMap(),
            (QVariantMap{{QStringLiteral("fileName"), QStringLiteral("a.kolvanebackup")}}));
  EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(LocalFileBridgeExport, OverwriteReplacesTheChosenFileWhole) {
  const QString target = chosenFolder + "/old.kolvanebackup";
  writeRaw(target, "an older backup, longer than nothing");
  EXPECT_TRUE(exportTo(target));
  EXPECT_EQ(readAll(target), readAll(backup));
  EXPECT_EQ(leftovers(), QStringList{QStringLiteral("old.kolvanebackup")});  // no temporary left
}

// Destinations that must be refused before anything is written.
TEST_F(LocalFileBridgeExport, RefusesTheBackupItselfAndTheLibrary) {
  QFile::link(backup, chosenFolder + "/link.kolvanebackup");
  // Differs from `backup` as text but names the same file, so comparing strings alone would let it
  // through.
  const QString sameByName = dir.filePath(QStringLiteral("tmp/backups/../backups/a.kolvanebackup"));
  const struct {
    const char *name;
    QString target;
  } cases[] = {
      {"the same path", backup},
      {"the same file by another spelling", sameByName},
      {"a link to the backup", chosenFolder + "/link.kolvanebackup"},
      {"a new file inside the library root", libraryRoot + "/pack_videos/x.kolvanebackup"},
      {"the library root through a link", chosenFolder + "/lib/pack_videos/x.kolvanebackup"},
  };
  QFile::link(libraryRoot, chosenFolder + "/lib");
  // With this folder in place the last two targets have a real parent, and the link made above no
  // longer dangles. A refusal therefore cannot come from a missing folder.
  QDir().mkpath(libraryRoot + "/pack_videos");
  const QByteArray original = readAll(backup);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      exportTo(c.target);
      ADD_FAILURE() << "expected a refusal";
    } catch (const StateError &e) {
      EXPECT_EQ(e.text(), QStringLiteral("请选择另一个位置，应用内备份保持不变"));
    }
    EXPECT_EQ(readAll(backup), original);
    // One check serves both library cases, because the path through the link ends at this same
    // file.
    EXPECT_FALSE(QFileInfo::exists(libraryRoot + "/pack_videos/x.kolvanebackup"));
  }
}

TEST_F(LocalFileBridgeExport, FailedCopyLeavesTheOldFileAndNoTemporary) {
  const QString target = chosenFolder + "/old.kolvanebackup";
  writeRaw(target, "old");
  // Set after the fixture has written its 8192 bytes, so the limit meets the export and not the
  // setup.
  fixtures::FileSizeLimit limit(4096);  // the backup is 8 KiB
  EXPECT_THROW(exportTo(target), FileSystemError);
  EXPECT_EQ(readAll(target), QByteArray("old"));
  EXPECT_EQ(leftovers(), QStringList{QStringLiteral("old.kolvanebackup")});
}

TEST_F(LocalFileBridgeExport, MissingBackupFailsWithoutAskingTheHost) {
  QFile::remove(backup);
  try {
    exportTo(chosenFolder + "/x.kolvanebackup");
    FAIL() << "expected a state error";
  } catch (const StateError &e) {
    EXPECT_EQ(e.text(), QStringLiteral("找不到待导出的备份"));
  }
  // No recorded call means the backup was looked for before the user would have been shown a
  // dialog.
  EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(LocalFileBridgeExport, HostErrorAndEmptyPathFail) {
  // The host sends the empty text for a path it could not convert.
  EXPECT_THROW(exportTo(QString()), FileSystemError);
  // An empty string is still a valid QVariant, unlike the QVariant() of a cancel, so it has to
  // throw and not return false.
  EXPECT_TRUE(leftovers().isEmpty());

  host.answer = [] { return MethodResult::error("export_unavailable", "Cannot open system save dialog"); };
  LocalFileBridge bridge(&host.messenger, libraryRoot);
  try {
    fixtures::runTask(bridge.exportFile(backup));
    FAIL() << "expected the host's error";
  } catch (const PlatformException &e) {
    EXPECT_EQ(e.code(), QStringLiteral("export_unavailable"));
  }
}

TEST(LocalFileBridge, AvailableSpaceAnswers) {
  // None is a completed call without a number, while the last three are exceptions. A count of 1.5
  // or the text "12" must throw, not be rounded or parsed.
  enum class Expect { Value, None, TypeError, HostError, NoHandler };
  // `value` matters just for the Value rows. The first of them, 5'000'000'000'000, is far above
  // the 32-bit maximum of 4'294'967'295, so a narrowed count would not match.
  const struct {
    const char *name;
    MethodResult answer;
    Expect expect;
    qint64 value;
  } cases[] = {
      {"64-bit count", MethodResult::success(QVariantMap{{"availableBytes", qint64(5'000'000'000'000)}}),
       Expect::Value, 5'000'000'000'000},
      {"small int", MethodResult::success(QVariantMap{{"availableBytes", 4096}}), Expect::Value, 4096},
      {"map without availableBytes", MethodResult::success(QVariantMap{{"other", 1}}), Expect::None, 0},
      {"null availableBytes", MethodResult::success(QVariantMap{{"availableBytes", QVariant()}}), Expect::None, 0},
      {"null answer", MethodResult::success(), Expect::None, 0},
      {"text count", MethodResult::success(QVariantMap{{"availableBytes", "12"}}), Expect::TypeError, 0},
      {"real count", MethodResult::success(QVariantMap{{"availableBytes", 1.5}}), Expect::TypeError, 0},
      {"not a map", MethodResult::success(QStringLiteral("12")), Expect::TypeError, 0},
      {"host error", MethodResult::error("space_unavailable", "Cannot read available storage"), Expect::HostError, 0},
      {"unknown method", MethodResult::notImplemented(), Expect::NoHandler, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    const MethodResult answer = c.answer;
    host.answer = [answer] { return answer; };
    LocalFileBridge bridge(&host.messenger, QStringLiteral("/nonexistent/kolvane"));
    switch (c.expect) {
      case Expect::Value:
        EXPECT_EQ(fixtures::runTask(bridge.availableSpace()), std::optional<qint64>(c.value));
        break;
      case Expect::None:
        EXPECT_EQ(fixtures::runTask(bridge.availableSpace()), std::nullopt);
        break;
      case Expect::TypeError:
        EXPECT_THROW(fixtures::runTask(bridge.availableSpace()), std::runtime_error);
        break;
      case Expect::HostError:
        EXPECT_THROW(fixtures::runTask(bridge.availableSpace()), PlatformException);
        break;
      case Expect::NoHandler:
        EXPECT_THROW(fixtures::runTask(bridge.availableSpace()), MissingPluginException);
        break;
    }
    // Checked after failures as well: one request asks the host once, with no second try. The
    // assertion also guards the index below.
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_EQ(host.calls[0].method, QStringLiteral("availableSpace"));
  }
  // With no handler set, the result is the same exception as for a host that answers
  // notImplemented. The temporary bridge lives until the full expression ends, so it outlasts the
  // task.
  BinaryMessenger nobody;
  EXPECT_THROW(fixtures::runTask(LocalFileBridge(&nobody).availableSpace()), MissingPluginException);
}

TEST(LocalFileBridge, AppInfoPassesTheHostMapAndNullIsEmpty) {
  Host host;
  const QVariantMap info{{"version", "1.0.0"}, {"build", "22"}, {"platform", "Linux"}, {"osVersion", "6.1"}};
  host.answer = [info] { return MethodResult::success(info); };
  LocalFileBridge bridge(&host.messenger);
  EXPECT_EQ(fixtures::runTask(bridge.appInfo()), info);
  // The same bridge is asked again after the answer changes; a map remembered from the first call
  // would fail the next check.
  host.answer = [] { return MethodResult::success(); };
  EXPECT_TRUE(fixtures::runTask(bridge.appInfo()).isEmpty());
}
