/*
 * Drives LibraryBackupService over small libraries in a temporary folder and compares the archive
 * bytes, the failure code with its message, and the files left on disk. Export tests lay out a
 * root, export it, and read the result back raw or through inspect. Step hooks run inside the
 * export at named steps, which lets a test change a file or throw at a chosen moment. Reading
 * tests work the other way: they build damaged archives by hand and pass them to inspect.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "features/library_backup/backup_format.h"
#include "features/library_backup/library_backup_service.h"
#include "features/library_backup/library_fixtures.h"
#include "support/json_fixtures.h"
#include "support/run_task.h"

namespace {

using fixtures::failureOf;
using fixtures::readBytes;
using fixtures::runTask;
using fixtures::writeBytes;

// Most significant byte first, whatever the byte order of the machine: 258 gives 00 00 01 02.
QByteArray bigEndian(std::uint32_t n) {
  QByteArray out;
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((n >> shift) & 0xFF));
  return out;
}

// The container is a 12-byte signature line, the index length in 4 bytes, the index, then the
// media bytes with no separators. The length always fits the index given here; cases that need a
// false length assemble the header themselves.
QByteArray archiveOf(const QByteArray &index, const QByteArray &payload) {
  return QByteArray("KOLVANEBK01\n") + bigEndian(std::uint32_t(index.size())) + index + payload;
}

// `dir` must stay the first member, since the initializers of the other two use it. Neither path
// exists yet, so a test creates what it needs, and a test that creates nothing sees a missing
// library.
class BackupExportTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString root = dir.filePath("Documents/kolvane");
  QString out = dir.filePath("out/library.kolvanebackup");
};

TEST_F(BackupExportTest, TinyLibraryGivesTheGoldenArchive) {
  // Single letters as file contents make the order of the payload visible in the expected bytes.
  writeBytes(root + "/pack_videos/a.mp4", "AB");
  writeBytes(root + "/follow_recordings/take_1.mp4", "C");
  // Neither this file nor the one in an unknown folder may show up in the file list; only the
  // media folders are archived.
  writeBytes(root + "/stray.txt", "not archived");
  writeBytes(root + "/other/x.mp4", "not archived");
  Json pack = fixtures::packRow("pack_1", root + "/pack_videos/a.mp4");
  pack["lastSpeed"] = jsonReal(0.75);
  fixtures::writeIndex(root, "packs_index.json", Json::array({pack}));
  Json take = fixtures::takeRow("take_1", "pack_1", root + "/follow_recordings/take_1.mp4", root + "/pack_videos/a.mp4");
  // Clock values are exported relative to the capture: captureHostUs becomes 1, and the distance
  // of 100 between 5000000 and 5000100 survives as sampleHostUs 101.
  take["alignment"] = fixtures::alignmentRow(5000000, 5000100, 4000000);
  fixtures::writeIndex(root, "takes_index.json", Json::array({take}));

  LibraryBackupService service(root);
  // Taken before the export, so the estimate cannot draw on the finished file; it still has to
  // match to the byte.
  const std::int64_t estimate = runTask(service.estimateExportBytes());
  const BackupExportResult result = runTask(service.exportTo(out));
  EXPECT_EQ(result.file, out);

  const QByteArray index =
      R"({"schemaVersion":1,"clockOrigin":"relative-capture","files":[)"
      R"({"path":"follow_recordings/take_1.mp4","bytes":1,"sha256":"6b23c0d5f35d1b11f9b683f0b0a617355deb11277d91ae091d399c655b87940d"},)"
      R"({"path":"pack_videos/a.mp4","bytes":2,"sha256":"38164fbd17603d73f696b8b4d72664d735bb6a7c88577687fd2ae33fd6964153"}],)"
      R"("packs":[{"id":"pack_1","title":"舞段 pack_1","videoPath":"pack_videos/a.mp4","createdAt":"2026-01-02T03:04:05","lastSpeed":0.75}],)"
      R"("takes":[{"id":"take_1","packId":"pack_1","videoPath":"follow_recordings/take_1.mp4","referencePath":"pack_videos/a.mp4",)"
      R"("createdAt":"2026-01-02T03:04:05","referenceStartMs":0,"referenceEndMs":1000,"referenceSpeed":1.0,)"
      R"("alignment":{"version":1,"method":"avcapture-host-to-avplayer-timebase","captureHostUs":1,"fileFirstFrameUs":0,)"
      R"("referenceAtCaptureUs":0,"referenceSpeed":1.0,"sampleHostUs":101,"sampleReferenceUs":100,"displayPositionUs":0,"displayHostUs":1}}]})";
  // The payload follows the file list, which is sorted by path: follow_recordings ("C") comes
  // before pack_videos ("AB").
  const QByteArray expected = archiveOf(index, "CAB");
  // The comparison is byte for byte, so a change in key order, number format or spacing of the
  // index fails here even if the JSON means the same.
  EXPECT_EQ(readBytes(out), expected);
  EXPECT_EQ(estimate, expected.size());
  // Nothing but the archive is left beside it.
  EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"library.kolvanebackup"});
}

TEST_F(BackupExportTest, EmptyLibraryGivesThe101ByteArchive) {
  // The root has to exist: an empty library can be exported, a missing one is refused.
  QDir().mkpath(root);
  LibraryBackupService service(root);
  // 12 bytes of signature + 4 of length + 85 of index = 101.
  EXPECT_EQ(runTask(service.estimateExportBytes()), 101);
  runTask(service.exportTo(out));
  EXPECT_EQ(readBytes(out), archiveOf(R"({"schemaVersion":1,"clockOrigin":"relative-capture","files":[],"packs":[],"takes":[]})", ""));
  EXPECT_EQ(readBytes(out).size(), 101);
}

TEST_F(BackupExportTest, EstimateEqualsTheArchiveOfAFullLibrary) {
  fixtures::makeLibrary(root, "x", 70000);
  LibraryBackupService service(root);
  const std::int64_t estimate = runTask(service.estimateExportBytes());
  runTask(service.exportTo(out));
  EXPECT_EQ(estimate, QFileInfo(out).size());
  // And the archive reads back as sound.
  const BackupPreview preview = runTask(LibraryBackupService(dir.filePath("elsewhere/kolvane")).inspect(out));
  // The inspecting service has a root that does not exist, so nothing counts as already present
  // and the whole content is new.
  EXPECT_EQ(preview.packs, 2);
  EXPECT_EQ(preview.takes, 1);
  EXPECT_EQ(preview.filesToAdd, 6);
}

TEST_F(BackupExportTest, LibraryMovedFromAnotherPlaceKeepsItsFilesByLogicalPath) {
  // The file lies under the present root, while the row below still names it by an absolute path
  // in another home. The part from the media folder on is what ties the two together.
  writeBytes(root + "/pack_videos/a.mp4", "AB");
  fixtures::writeIndex(root, "packs_index.json",
                       Json::array({fixtures::packRow("pack_1", "/old/home/kolvane/pack_videos/a.mp4")}));
  LibraryBackupService service(root);
  runTask(service.exportTo(out));
  EXPECT_TRUE(readBytes(out).contains(R"("videoPath":"pack_videos/a.mp4")"));
}

TEST_F(BackupExportTest, RefusalsLeaveNoFileBehind) {
  struct Case {
    const char *name;
    // The target is passed by reference so that a case can redirect the export; cases that leave
    // it alone use `out`.
    std::function<void(const QString &root, QString &target)> setUp;
    QString code;
    QString message;
  };
  // Lives in the temporary folder but beside the library root, so it is a real file that the
  // export has no right to include.
  const QString outside = dir.filePath("outside.mp4");
  const std::vector<Case> cases = {
      {"link in a media folder",
       [&](const QString &r, QString &) {
         // The link sits one folder down, so a scan of the top level alone would not find it.
         writeBytes(outside, "secret");
         QDir().mkpath(r + "/pack_covers/deep");
         ASSERT_EQ(::symlink(outside.toUtf8().constData(), (r + "/pack_covers/deep/x.jpg").toUtf8().constData()), 0);
       },
       "invalid_backup", "媒体目录包含符号链接，未打包库外文件"},
      {"media folder is a link",
       [&](const QString &r, QString &) {
         // Here the media folder itself is the link, which gives a different message from a link
         // found inside a folder.
         QDir().mkpath(dir.filePath("elsewhere"));
         ASSERT_EQ(::symlink(dir.filePath("elsewhere").toUtf8().constData(), (r + "/follow_recordings").toUtf8().constData()), 0);
       },
       "invalid_backup", "目录不是普通文件夹，原文件保持不变"},
      {"row points outside the library",
       [&](const QString &r, QString &) {
         // The file is created so that the row is refused for its place and not because the file
         // is missing.
         writeBytes(outside, "x");
         fixtures::writeIndex(r, "packs_index.json", Json::array({fixtures::packRow("pack_1", outside)}));
       },
       "external_media", "索引引用库外素材，请先导入练习库再备份"},
      {"row points to a missing file",
       [&](const QString &r, QString &) {
         // The path lies inside the library but has no file behind it; the message names the full
         // path so the user can find the row's media.
         fixtures::writeIndex(r, "packs_index.json", Json::array({fixtures::packRow("pack_1", r + "/pack_videos/gone.mp4")}));
       },
       "missing_media", "素材缺失，未生成不完整备份：" + root + "/pack_videos/gone.mp4"},
      {"names differing in case",
       [&](const QString &r, QString &) {
         // The two names must exist side by side, so this case needs a case-sensitive file system.
         writeBytes(r + "/pack_videos/Clip.mp4", "1");
         writeBytes(r + "/pack_videos/clip.mp4", "2");
       },
       "invalid_backup", "媒体文件存在大小写冲突"},
      {"target inside the library",
       [&](const QString &r, QString &target) { target = r + "/pack_videos/x.kolvanebackup"; }, "invalid_target",
       "备份文件请保存在练习库之外"},
      {"target is the root", [&](const QString &r, QString &target) { target = r + "/"; }, "invalid_target",
       "备份文件请保存在练习库之外"},
      {"target is a folder",
       [&](const QString &, QString &target) {
         // An existing folder at the target must survive as it is; the export does not replace it.
         target = dir.filePath("afolder");
         QDir().mkpath(target);
       },
       "invalid_target", "目标不是普通文件，原文件未修改"},
      {"index is not an array",
       [&](const QString &r, QString &) { writeBytes(r + "/takes_index.json", "{}"); }, "invalid_backup",
       "索引必须为记录数组"},
      {"index is broken JSON",
       [&](const QString &r, QString &) { writeBytes(r + "/packs_index.json", "[{"); }, "invalid_backup",
       "索引JSON损坏，原文件保持不变"},
      {"recording save pending",
       [&](const QString &r, QString &) { writeBytes(r + "/recording_recovery/take_9.json", "{}"); },
       "recovery_pending", "仍有待恢复的录像，请先完成录像保存"},
      {"index nested too deep",
       [&](const QString &r, QString &) {
         // The outer brackets add one level to kMaxJsonNesting arrays, which puts the index one
         // level past the limit.
         writeBytes(r + "/packs_index.json", QByteArray::fromStdString("[" + fixtures::nestedArrays(kMaxJsonNesting) + "]"));
       },
       "invalid_backup", "索引JSON损坏，原文件保持不变"},
      {"media folders nested deeper than a logical path",
       [&](const QString &r, QString &) { writeBytes(r + "/pack_videos/" + QString("d/").repeated(64) + "x.mp4", "x"); },
       "invalid_backup", "备份包含无效或越界路径"},
      {"motion dataset outside the library",
       [&](const QString &r, QString &) {
         // The pack's video is sound, as the loop below creates it; only the optional dataset path
         // is at fault, which shows that it gets the same check.
         writeBytes(outside, "x");
         Json row = fixtures::packRow("pack_1", r + "/pack_videos/a.mp4");
         row["motionDatasetPath"] = outside.toStdString();
         fixtures::writeIndex(r, "packs_index.json", Json::array({row}));
       },
       "external_media", "索引引用库外素材，请先导入练习库再备份"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, since links and broken indexes of an earlier case
    // would trigger the wrong refusal.
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    writeBytes(root + "/pack_videos/a.mp4", "AB");
    QString target = out;
    c.setUp(root, target);
    // Taken after setUp and over the whole temporary folder, so the comparison at the end also
    // catches a leftover partial archive or a changed file outside the library.
    const auto before = fixtures::listing(dir.path());
    LibraryBackupService service(root);
    EXPECT_EQ(failureOf(service.exportTo(target)), std::make_pair(c.code, c.message));
    EXPECT_EQ(fixtures::listing(dir.path()), before);
  }
}

TEST_F(BackupExportTest, MissingRootAndBusyRoot) {
  LibraryBackupService service(root);
  // The root was never created in this test, so the first call meets a missing library; it is
  // built only afterwards.
  EXPECT_EQ(failureOf(service.exportTo(out)), std::make_pair(QString("missing_library"), QString("练习库目录不存在")));

  fixtures::makeLibrary(root, "x", 200000);
  // A QCoro task starts running when it is created, so the export already holds the root before
  // anything waits for it. The "/." in the second path shows that the lock goes by the folder and
  // not by the spelling of its path.
  QCoro::Task<BackupExportResult> first = service.exportTo(out);
  // A second operation on the same root, from another service object, fails at once.
  EXPECT_EQ(failureOf(LibraryBackupService(root + "/.").estimateExportBytes()),
            std::make_pair(QString("busy"), QString("练习库正在处理中，请稍后重试")));
  // Running the first export to its end frees the root; without this the next estimate would be
  // refused as busy too.
  runTask(std::move(first));
  // Six media files of 200000 bytes make 1200000, and the header and index come on top.
  EXPECT_GT(runTask(service.estimateExportBytes()), 1200000);
}

TEST_F(BackupExportTest, ExistingTargetIsReplacedOnlyAtTheEnd) {
  fixtures::makeLibrary(root, "x");
  writeBytes(out, "old archive");
  LibraryBackupService service(root);
  // At this step the new archive is complete under another name, and the target must still hold
  // the old bytes. A failure up to here therefore costs the user nothing.
  service.setStepHook([&](const QString &step) {
    if (step == "export.closed") {
      EXPECT_EQ(readBytes(out), "old archive");
    }
  });
  runTask(service.exportTo(out));
  EXPECT_TRUE(readBytes(out).startsWith("KOLVANEBK01\n"));
}

TEST_F(BackupExportTest, ChangesDuringTheExportAreDetected) {
  struct Case {
    const char *step;
    std::function<void()> change;
    QString code;
    QString message;
  };
  // The step decides what is still to be noticed: a media file changes after the snapshot, an
  // index or a pending recording after the payload was written. In the last case the target did
  // not exist at the start, so a file that appears there is refused, unlike one that was there
  // from the beginning.
  const std::vector<Case> cases = {
      {"export.snapshot", [&] { writeBytes(root + "/pack_videos/x1.mp4", "changed"); }, "library_changed",
       "素材在备份期间发生变化，请停止录制后重试"},
      {"export.payload", [&] { writeBytes(root + "/packs_index.json", "[]"); }, "library_changed",
       "练习记录在备份期间发生变化，请重试"},
      {"export.payload", [&] { writeBytes(root + "/recording_recovery/t.json", "{}"); }, "recovery_pending",
       "仍有待恢复的录像，请先完成录像保存"},
      {"export.closed", [&] { writeBytes(out, "appeared"); }, "target_changed", "目标文件已出现，请重新选择位置"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    QDir(dir.path()).removeRecursively();
    fixtures::makeLibrary(root, "x");
    LibraryBackupService service(root);
    // Both the service and the hook live for one round, so the reference to `c` stays valid while
    // the export runs.
    service.setStepHook([&](const QString &step) {
      if (step == c.step) c.change();
    });
    EXPECT_EQ(failureOf(service.exportTo(out)), std::make_pair(c.code, c.message));
    QStringList left = QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden);
    // In the last case the file that appeared is rightly there, so its name is taken out before
    // checking that no partial file remains.
    left.removeAll("library.kolvanebackup");
    EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString();
  }
}

// A fault after any step of an export leaves the library as it was, no partial file, and
// at the target either the file that was there or a complete archive.
TEST_F(BackupExportTest, FaultAfterEveryStepLeavesTargetWholeAndLibraryUntouched) {
  // One library serves all rounds, which works only because a failed export leaves it untouched;
  // the listing is compared after each fault.
  fixtures::makeLibrary(root, "x", 100000);
  const auto library = fixtures::listing(root);
  for (const char *at : {"export.checked", "export.snapshot", "export.folder", "export.payload", "export.verified",
                         "export.closed", "export.renamed"}) {
    SCOPED_TRACE(at);
    // Written anew in each round, because a fault after the rename leaves the new archive at the
    // target.
    writeBytes(out, "old archive");
    LibraryBackupService service(root);
    service.setStepHook([&](const QString &step) {
      // The hook's own exception has to reach the caller unchanged, after the export has removed
      // its partial file.
      if (step == at) throw std::runtime_error("injected fault");
    });
    EXPECT_THROW(runTask(service.exportTo(out)), std::runtime_error);
    EXPECT_EQ(fixtures::listing(root), library);
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"library.kolvanebackup"});
    // Content other than the old text must be a complete archive, so it is inspected in full from
    // a root that has none of its six files.
    if (readBytes(out) != "old archive") {
      EXPECT_EQ(runTask(LibraryBackupService(dir.filePath("other/kolvane")).inspect(out)).filesToAdd, 6);
    }
  }
}

// ---- reading archives -------------------------------------------------------------

TEST(BackupArchiveRead, HeaderAndManifestFaults) {
  const QByteArray sha = "38164fbd17603d73f696b8b4d72664d735bb6a7c88577687fd2ae33fd6964153";  // of "AB"
  // Builds the index as text and not through the JSON library, so that it can hold what a writer
  // would not produce, such as a byte count of 2.0 or invalid UTF-8.
  const auto index = [&](const QByteArray &files, const QByteArray &packs = "[]", const QByteArray &version = "1") {
    return "{\"schemaVersion\":" + version + ",\"clockOrigin\":\"relative-capture\",\"files\":[" + files +
           "],\"packs\":" + packs + ",\"takes\":[]}";
  };
  // The default length and digest fit the payload "AB" under any path, so a case that changes only
  // the path is refused for the path.
  const auto file = [&](const QByteArray &path, const QByteArray &bytes = "2", const QByteArray &digest = {}) {
    return "{\"path\":\"" + path + "\",\"bytes\":" + bytes + ",\"sha256\":\"" + (digest.isEmpty() ? sha : digest) + "\"}";
  };
  // The sound archive that many cases damage in one place; it is inspected unchanged after the
  // loop to prove that the damage causes the refusals.
  const QByteArray good = index(file("pack_videos/a.mp4"));
  // Used for faults in the rows: the file list and digests stay correct, so the reader gets as far
  // as the rows.
  const auto withRows = [&](const Json &packs, const Json &takes = Json::array()) {
    return fixtures::craftedArchive({{"pack_videos/a.mp4", "AB"}}, packs, takes);
  };
  const auto pack = [](const char *id, const char *video) { return fixtures::packRow(id, QString::fromUtf8(video)); };
  Json withoutVideo = pack("p", "");
  // A missing key and an empty string are separate cases, because a reader could easily handle one
  // and miss the other.
  withoutVideo.erase("videoPath");
  Json motion = pack("p", "pack_videos/a.mp4");
  motion["motionDatasetPath"] = "/etc";
  const QByteArray deepPath = "pack_videos/" + QByteArray("d/").repeated(1500) + "a.mp4";
  // Wraps one angle in an otherwise valid pack row, so the angle is the only thing left to refuse.
  const auto withAngle = [&](const Json &angle) {
    Json row = pack("p", "pack_videos/a.mp4");
    row["angles"] = Json::array({angle});
    return withRows(Json::array({row}));
  };
  Json angleWithoutVideo = Json::object();
  angleWithoutVideo["id"] = "angle_1";
  // The empty path and the missing key lead to different messages for an angle: the first counts
  // as a missing media path, the second as an invalid angle.
  Json angleWithEmptyVideo = angleWithoutVideo;
  angleWithEmptyVideo["videoPath"] = "";
  QByteArray deep = "{\"schemaVersion\":1,\"files\":[],\"packs\":[],\"takes\":[],\"x\":";
  // The brackets are balanced, so the text is valid JSON; 100 arrays inside the object are refused
  // for depth alone.
  deep += QByteArray(100, '[') + QByteArray(100, ']') + "}";

  struct Case {
    const char *name;
    QByteArray bytes;
    const char *code;
    QString message;
  };
  // The cases follow the order of reading: header, index text, file list, total length, digest,
  // rows. A case has to be sound up to its own fault, or an earlier check answers with another
  // message. Examples: 16777217 is one byte over 16 MiB; 9223372036854775807 + 1 overflows the sum
  // of lengths though each entry fits in 64 bits; "AC" has the right length, so only the digest
  // can catch it; and 252 letters plus ".mp4" make a segment of 256 bytes.
  const std::vector<Case> cases = {
      {"short file", "KOLVANE", "invalid_backup", "不是Kolvane备份文件"},
      {"other signature", "KOLVANEBK02\n" + bigEndian(2) + "{}", "invalid_backup", "不是Kolvane备份文件"},
      {"short header", "KOLVANEBK01\n\0\0", "invalid_backup", "备份头部不完整"},
      {"N = 0", "KOLVANEBK01\n" + bigEndian(0), "metadata_too_large", "备份索引超过16MiB限制或为空"},
      {"N too large", "KOLVANEBK01\n" + bigEndian(16777217) + good, "metadata_too_large", "备份索引超过16MiB限制或为空"},
      {"truncated index", "KOLVANEBK01\n" + bigEndian(good.size() + 1) + good, "invalid_backup", "备份索引被截断"},
      {"BOM", archiveOf("\xEF\xBB\xBF" + good, "AB"), "invalid_backup", "备份索引损坏"},
      {"bad UTF-8", archiveOf(index("", "[{\"id\":\"p\xC0\xAF\",\"videoPath\":\"\"}]"), ""), "invalid_backup", "备份索引损坏"},
      {"nesting too deep", archiveOf(deep, ""), "invalid_backup", "备份索引损坏"},
      {"not an object", archiveOf("[]", ""), "invalid_backup", "不支持的备份格式或版本"},
      {"schemaVersion 2", archiveOf(index("", "[]", "2"), ""), "invalid_backup", "不支持的备份格式或版本"},
      {"bytes real", archiveOf(index(file("pack_videos/a.mp4", "2.0")), "AB"), "invalid_backup", "备份文件清单损坏"},
      {"bytes text", archiveOf(index(file("pack_videos/a.mp4", "\"2\"")), "AB"), "invalid_backup", "备份文件清单损坏"},
      {"bytes negative", archiveOf(index(file("pack_videos/a.mp4", "-1")), "AB"), "invalid_backup", "备份文件长度或校验值无效"},
      {"bytes overflow",
       archiveOf(index(file("pack_videos/a.mp4", "9223372036854775807") + "," + file("pack_videos/b.mp4", "1")), "AB"),
       "invalid_backup", "备份文件长度或校验值无效"},
      {"bytes above 64 bits", archiveOf(index(file("pack_videos/a.mp4", "18446744073709551615")), "AB"), "invalid_backup",
       "备份文件长度或校验值无效"},
      {"upper-case digest", archiveOf(index(file("pack_videos/a.mp4", "2", sha.toUpper())), "AB"), "invalid_backup",
       "备份文件长度或校验值无效"},
      {"case-only duplicate", archiveOf(index(file("pack_videos/a.mp4") + "," + file("pack_videos/A.mp4")), "ABAB"),
       "invalid_backup", "备份中存在重复路径"},
      {"exact duplicate", archiveOf(index(file("pack_videos/a.mp4") + "," + file("pack_videos/a.mp4")), "ABAB"),
       "invalid_backup", "备份中存在重复路径"},
      {"folder in other case", archiveOf(index(file("pack_videos/a.mp4") + "," + file("Pack_videos/a.mp4")), "ABAB"),
       "invalid_backup", "备份包含无效或越界路径"},
      {"length one short", archiveOf(good, "A"), "invalid_backup", "备份长度不符：文件被截断或有多余数据"},
      {"trailing byte", archiveOf(good, "ABX"), "invalid_backup", "备份长度不符：文件被截断或有多余数据"},
      {"bad digest", archiveOf(good, "AC"), "invalid_backup", "备份素材校验失败：pack_videos/a.mp4"},
      {"traversal", archiveOf(index(file("pack_videos/../a.mp4")), "AB"), "invalid_backup", "备份包含无效或越界路径"},
      {"backslash", archiveOf(index(file("pack_videos\\\\a.mp4")), "AB"), "invalid_backup", "备份包含无效或越界路径"},
      {"colon", archiveOf(index(file("pack_videos/c:a.mp4")), "AB"), "invalid_backup", "备份包含无效或越界路径"},
      {"control character", archiveOf(index(file("pack_videos/a\\u0009.mp4")), "AB"), "invalid_backup",
       "备份包含无效或越界路径"},
      {"absolute path", archiveOf(index(file("/pack_videos/a.mp4")), "AB"), "invalid_backup", "备份包含无效或越界路径"},
      {"packs not objects", archiveOf(index(file("pack_videos/a.mp4"), "[1]"), "AB"), "invalid_backup", "索引必须为记录数组"},
      {"pack id not a name", archiveOf(index(file("pack_videos/a.mp4"), R"([{"id":"../x","videoPath":"pack_videos/a.mp4"}])"), "AB"),
       "invalid_backup", "索引存在重复或无效ID"},
      {"duplicate pack id",
       archiveOf(index(file("pack_videos/a.mp4"),
                       R"([{"id":"p","videoPath":"pack_videos/a.mp4"},{"id":"p","videoPath":"pack_videos/a.mp4"}])"),
                 "AB"),
       "invalid_backup", "索引存在重复或无效ID"},
      {"pack row rejected", archiveOf(index(file("pack_videos/a.mp4"), R"([{"id":"p","title":5}])"), "AB"), "invalid_backup",
       "备份索引内容无效"},
      {"row path not logical", archiveOf(index(file("pack_videos/a.mp4"), R"([{"id":"p","videoPath":"/etc/passwd"}])"), "AB"),
       "invalid_backup", "备份包含无效或越界路径"},
      {"nesting one level too deep",
       archiveOf("{\"schemaVersion\":1,\"x\":" + QByteArray::fromStdString(fixtures::nestedArrays(kMaxJsonNesting)) + "}", ""),
       "invalid_backup", "备份索引损坏"},
      {"path of 1,500 segments", archiveOf(index(file(deepPath)), "AB"), "invalid_backup", "备份包含无效或越界路径"},
      {"pack row without videoPath", withRows(Json::array({withoutVideo})), "invalid_backup", "索引缺少必需素材路径"},
      {"pack row with empty videoPath", withRows(Json::array({pack("p", "")})), "invalid_backup", "索引缺少必需素材路径"},
      {"take row with empty referencePath",
       withRows(Json::array(), Json::array({fixtures::takeRow("t", "p", "pack_videos/a.mp4", "")})), "invalid_backup",
       "索引缺少必需素材路径"},
      {"take row with empty videoPath",
       withRows(Json::array(), Json::array({fixtures::takeRow("t", "p", "", "pack_videos/a.mp4")})), "invalid_backup",
       "索引缺少必需素材路径"},
      {"id not in the plain form", withRows(Json::array({pack("舞段 1.x", "pack_videos/a.mp4")})), "invalid_backup",
       "索引存在重复或无效ID"},
      {"take id not in the plain form",
       withRows(Json::array(), Json::array({fixtures::takeRow("t 1", "p", "pack_videos/a.mp4", "pack_videos/a.mp4")})),
       "invalid_backup", "索引存在重复或无效ID"},
      {"motionDatasetPath outside the archive", withRows(Json::array({motion})), "invalid_backup",
       "备份包含无效或越界路径"},
      {"angle with an empty videoPath", withAngle(angleWithEmptyVideo), "invalid_backup", "索引缺少必需素材路径"},
      {"angle without videoPath", withAngle(angleWithoutVideo), "invalid_backup", "机位索引无效"},
      {"angle that is no object", withAngle(Json("pack_videos/a.mp4")), "invalid_backup", "机位索引无效"},
      {"segment of 256 bytes", archiveOf(index(file("pack_videos/" + QByteArray(252, 'a') + ".mp4")), "AB"),
       "invalid_backup", "备份包含无效或越界路径"},
      {"a file and a folder of one name",
       archiveOf(index(file("pack_videos/ab") + "," + file("pack_videos/ab/c.mp4")), "ABAB"), "invalid_backup",
       "备份中存在重复路径"},
      {"a folder named like a file in other case",
       archiveOf(index(file("pack_videos/ab/c.mp4") + "," + file("pack_videos/AB")), "ABAB"), "invalid_backup",
       "备份中存在重复路径"},
      {"row path not archived",
       archiveOf(index(file("pack_videos/a.mp4"), R"([{"id":"p","videoPath":"pack_videos/b.mp4"}])"), "AB"), "invalid_backup",
       "索引引用未包含在备份中的素材"},
  };
  QTemporaryDir dir;
  // This root is never created, and inspect must work without it; the last check of the test
  // relies on that.
  LibraryBackupService service(dir.filePath("kolvane"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath("case.kolvanebackup");
    // The same file is overwritten for each case, so inspect has to read it afresh each time.
    writeBytes(path, c.bytes);
    EXPECT_EQ(failureOf(service.inspect(path)), std::make_pair(QString(c.code), c.message));
  }
  // The same index and payload without any damage must pass.
  writeBytes(dir.filePath("good.kolvanebackup"), archiveOf(good, "AB"));
  EXPECT_EQ(runTask(service.inspect(dir.filePath("good.kolvanebackup"))).filesToAdd, 1);
  // The limits themselves are allowed: nesting 64 deep, a path of 64 segments.
  const QByteArray deepest = "pack_videos/" + QByteArray("d/").repeated(kMaxLogicalPathSegments - 2) + "a.mp4";
  // The index object, the packs array and the pack row are three levels already, so
  // kMaxJsonNesting - 3 arrays inside the row land exactly on the limit. The path has pack_videos,
  // 62 folders and the file name: 64 segments. The unknown key "x" is no reason to refuse a row.
  writeBytes(dir.filePath("limits.kolvanebackup"),
             archiveOf(index(file(deepest), "[{\"id\":\"p\",\"videoPath\":\"" + deepest + "\",\"x\":" +
                                                 QByteArray::fromStdString(fixtures::nestedArrays(kMaxJsonNesting - 3)) + "}]"),
                       "AB"));
  EXPECT_EQ(runTask(service.inspect(dir.filePath("limits.kolvanebackup"))).newPacks, 1);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("kolvane")));  // reading never writes
}

TEST(BackupArchiveRead, LogicalPaths) {
  // Limits count UTF-8 bytes, not characters: the character 0x821E takes 3 bytes, so 85 of them
  // fill a segment of 255 and one more letter is too much. Folder names must match in case. With
  // 62 inner folders a path has 64 segments and passes; with 63 it has 65 and fails. The last two
  // cases reach the total limit with mixed text: 12 + 3 x 256 + 81 x 3 + 1 = 1024 passes, one more
  // byte fails.
  const std::vector<std::pair<QString, bool>> cases = {
      {"pack_videos/a.mp4", true},    {"pack_covers/x/y/z.jpg", true}, {"follow_recordings/t.mp4", true},
      {"pack_videos", false},         {"pack_videos/", false},         {"pack_videos//a.mp4", false},
      {"pack_videos/./a.mp4", false}, {"pack_videos/../a.mp4", false}, {"Pack_videos/a.mp4", false},
      {"pack_videos\\a.mp4", false},  {"pack_videos/c:a", false},      {"pack_videos/a\tb", false},
      {"pack_videos/a\x7f", false},   {"/pack_videos/a.mp4", false},   {"other/a.mp4", false},
      {"pack_videos/" + QString("d/").repeated(62) + "a", true},
      {"pack_videos/" + QString("d/").repeated(63) + "a", false},
      {"pack_videos/" + QString(255, 'a'), true},
      {"pack_videos/" + QString(256, 'a'), false},
      {"pack_videos/" + QString(85, QChar(0x821E)), true},  // 255 bytes of UTF-8
      {"pack_videos/" + QString(85, QChar(0x821E)) + "a", false},
      {"pack_videos/" + QString(85, QChar(0x821E)) + "/" + QString(84, QChar(0x821E)) + "a", true},
      // 1,024 bytes in all: 12 + 3 x (255 + 1) + 244.
      {"pack_videos/" + (QString(255, 'a') + "/").repeated(3) + QString(244, 'a'), true},
      {"pack_videos/" + (QString(255, 'a') + "/").repeated(3) + QString(245, 'a'), false},
      {"pack_videos/" + (QString(85, QChar(0x821E)) + "/").repeated(3) + QString(81, QChar(0x821E)) + "a", true},
      {"pack_videos/" + (QString(85, QChar(0x821E)) + "/").repeated(3) + QString(81, QChar(0x821E)) + "ab", false},
  };
  for (const auto &[path, logical] : cases) EXPECT_EQ(isLogicalBackupPath(path), logical) << path.toStdString();
}

}  // namespace
