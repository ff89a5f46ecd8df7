// Beats on the practice screen: the live count, jumps, eights, the eight-count loop,
// count "1", the BPM panel's result, the analysis and the beats file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QLabel>
#include <QPushButton>

#include "features/practice_screen/beats/eight_count_strip.h"
#include "practice_screen_fixture.h"
#include "practice_sheets_fixture.h"
#include "support/file_fixtures.h"

using namespace std::chrono_literals;
using fixtures::PracticeRig;
using fixtures::QueueSheets;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

// The default tempo makes the numbers easy to follow: at 120 BPM a beat lasts 500 ms and an eight
// 4000 ms, so with count "1" at 1000 the eights start at 1000, 5000 and 9000.
struct BeatsRig {
  PracticeRig rig;
  QueueSheets sheets;
  DancePack pack;
  PracticeScreenState *state = nullptr;

  // The pack is built from the rig, which works because rig is declared before pack. The sheets
  // are attached before the state is opened.
  explicit BeatsRig(PackBeats beats = PackBeats(120, 1000, QStringLiteral("tap"), {}))
      : pack(rig.store(rig.import(), {.beats = beats})) {
    rig.sheets = &sheets;
    state = &rig.open(pack);
  }
  // Reads the stored pack rather than the state's copy, so a change held in memory alone does not
  // pass.
  PackBeats storedBeats() { return rig.stored(pack.id()).beats(); }
  QString file(const QString &name, const QByteArray &bytes) {
    // The file lies beside the library root, not inside it, as a file picked by the user would.
    const QString path = rig.library.root + QStringLiteral("/../") + name;
    fixtures::writeRaw(path, bytes);
    return path;
  }
};

TEST(PracticeScreenBeats, TheTickCountsAndTheHalfCountsFollowTheToggle) {
  BeatsRig b;
  // One millisecond before count "1" there is no count; 1500 is one beat after it, hence 2.
  b.rig.tick(999, true);
  EXPECT_EQ(b.state->liveCount(), std::nullopt);
  b.rig.tick(1500, true);
  EXPECT_EQ(b.state->liveCount(), 2);
  const int revision = b.state->countRevision();
  // 1780 lies 280 ms into the 500 ms beat, past its middle, but the half is reported just while
  // the toggle is on.
  b.rig.tick(1780, true);
  EXPECT_FALSE(b.state->liveCountHalf());
  b.state->toggleHalfCounts();
  EXPECT_TRUE(b.state->liveCountHalf());
  // The toggle alone, without a new tick, must raise the revision.
  EXPECT_GT(b.state->countRevision(), revision);
  // No control enables beat cues: the sampler never starts.
  EXPECT_FALSE(b.state->beatCuesEnabled());
  EXPECT_FALSE(b.state->beatCueTimerRunning());
}

TEST(PracticeScreenBeats, JumpsAndEights) {
  BeatsRig b;
  b.rig.tick(6200, false);
  // Position 6200 is in the eight that starts at 5000. Its count 3 falls on 6000, and the half
  // adds 250 ms.
  runTask(b.state->seekToCount(3, true));
  EXPECT_EQ(b.state->positionMs(), 6250);

  // Loop off: only the position moves.
  runTask(b.state->stepEight(+1));
  EXPECT_EQ(b.state->positionMs(), 9000);
  EXPECT_EQ(b.state->flashText(), "跳到第 3 个 8 拍 · 00:09");
  // Switching the loop on goes to the first eight after count "1", although the position was 9000
  // in the third.
  runTask(b.state->onEightCountTap());
  EXPECT_TRUE(b.state->eightCountLoop());
  EXPECT_EQ(b.state->positionMs(), 1000);
  EXPECT_EQ(b.state->session().startMs(), 1000);
  EXPECT_EQ(b.state->session().endMs(), 5000);
  EXPECT_EQ(b.sheets.lastSnackbar(), "8 拍窗口已标到时间轴：00:01 – 00:05（拖「8拍内」进度条）");
  EXPECT_EQ(b.state->flashText(), "8拍循环 00:01 – 00:05 · 下方循环条可拖");
  // The message lasts 4 s: it is still there at 3900 ms and gone at 4000.
  b.rig.timers->advance(3900ms);
  EXPECT_TRUE(b.state->flashText());
  b.rig.timers->advance(100ms);
  EXPECT_FALSE(b.state->flashText());
  // The key "." moves the loop with the position.
  EXPECT_TRUE(b.state->handleKey({Qt::Key_Period}));
  // handleKey() returns a plain bool and not a task, so the seek it starts has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return b.state->positionMs() == 5000; }));
  EXPECT_EQ(b.state->session().startMs(), 5000);
  EXPECT_EQ(b.state->session().endMs(), 9000);
  EXPECT_EQ(b.state->flashText(), "第 2 个 8 拍 · 00:05");
  runTask(b.state->stepEight(-1));
  // The first step back reaches the first eight; this second one finds none before it and stays
  // there.
  runTask(b.state->stepEight(-1));
  EXPECT_EQ(b.state->session().startMs(), 1000);
  EXPECT_EQ(b.state->flashText(), "第 1 个 8 拍 · 00:01");
  // Off keeps A and B.
  runTask(b.state->onEightCountTap());
  EXPECT_FALSE(b.state->eightCountLoop());
  EXPECT_EQ(b.state->session().startMs(), 1000);
}

TEST(PracticeScreenBeats, WithoutBeatsTheLoopAsksAndJumpsExplain) {
  BeatsRig b(PackBeats::empty());
  // With neither tempo nor count "1" there is no grid to jump on, so the position stays at 0.
  runTask(b.state->seekToCount(1, false));
  EXPECT_EQ(b.sheets.lastSnackbar(), "先设 BPM 并定好数拍的「1」，再点数拍格跳转");
  runTask(b.state->stepEight(1));
  EXPECT_EQ(b.state->positionMs(), 0);

  runTask(b.state->onEightCountTap());
  EXPECT_EQ(b.sheets.lastSnackbar(), "还差一步：BPM 与数拍的「1」都设好后，再点「8拍循环」");
  EXPECT_FALSE(b.state->eightCountLoop());

  // "先设 BPM" stores the tempo; count "1" is still missing.
  b.sheets.setups = {EightCountSetupChoice::bpm};
  b.sheets.bpms = {97.6};
  runTask(b.state->onEightCountTap());
  EXPECT_EQ(b.storedBeats().bpm(), 97.6);
  EXPECT_EQ(b.storedBeats().method(), "tap");
  EXPECT_FALSE(b.state->eightCountLoop());

  // "用当前位置当「1」" with the tempo set switches the loop on from there.
  b.rig.tick(2000, false);
  b.sheets.setups = {EightCountSetupChoice::count1};
  runTask(b.state->onEightCountTap());
  EXPECT_EQ(b.storedBeats().count1Ms(), 2000);
  EXPECT_TRUE(b.state->eightCountLoop());
  EXPECT_EQ(b.state->session().startMs(), 2000);
  // Eight beats at 97.6 BPM last 8 × 60000 / 97.6 = 4918.03 ms, stored as 4918.
  EXPECT_EQ(b.state->session().endMs(), 2000 + 4918);
}

TEST(PracticeScreenBeats, TheBpmPanelsResultIsStored) {
  struct Case {
    const char *name;
    PackBeats before;
    // A positive value sets the tempo and -1 clears it.
    std::optional<double> value;
    PackBeats after;
    QString notice;
  };
  const PackBeats fromFile(100, 500, QStringLiteral("tools/beats"), {BeatSegment(0, 0, 1, false)});
  // Setting a tempo fills in "tap" just where no method is stored. Clearing removes tempo and
  // method together but keeps count "1" and the segments. The notice rounds 97.6 to 98 while the
  // stored value keeps its fraction.
  const std::vector<Case> cases{
      {"a number, no method", PackBeats(std::nullopt, 500, std::nullopt, {}), 97.6, PackBeats(97.6, 500, "tap", {}),
       "BPM 已设为 98"},
      {"a file's method stays", fromFile, 120, PackBeats(120, 500, "tools/beats", fromFile.segments()), "BPM 已设为 120"},
      {"clear", fromFile, -1.0, PackBeats(std::nullopt, 500, std::nullopt, fromFile.segments()), "已清除 BPM"},
      {"clear without a bpm", PackBeats::empty(), -1.0, PackBeats::empty(), "已清除 BPM"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BeatsRig b(c.before);
    b.sheets.bpms = {c.value};
    runTask(b.state->editBpm());
    // The panel must open with the tempo the pack had before the edit.
    EXPECT_EQ(b.sheets.bpmRequests.front(), c.before.bpm());
    EXPECT_EQ(b.storedBeats(), c.after);
    EXPECT_EQ(b.state->pack()->beats(), c.after);
    EXPECT_EQ(b.sheets.lastSnackbar(), c.notice);
  }
}

TEST(PracticeScreenBeats, FailedStoresShowAMessageAndTheStoredPack) {
  const std::vector<std::pair<const char *, std::function<void(BeatsRig &)>>> cases{
      {"count 1", [](BeatsRig &b) { runTask(b.state->setCount1Here()); }},
      {"bpm",
       [](BeatsRig &b) {
         b.sheets.bpms = {150.0};
         runTask(b.state->editBpm());
       }},
      {"beats file",
       [](BeatsRig &b) {
         // The file is valid, so the failure must come from the store and not from parsing.
         b.sheets.beatsFiles = {b.file("ok.json", R"({"bpm": 90, "one_time": 2})")};
         runTask(b.state->importBeatsJson());
       }},
  };
  for (const auto &[name, act] : cases) {
    SCOPED_TRACE(name);
    BeatsRig b;
    // Count "1" would move from 1000 to 3000, so a store that went through by mistake would show.
    b.rig.tick(3000, false);
    b.rig.changeIndexBehindTheRepository();
    act(b);
    // After the failure the state must not keep the rejected beats: its copy, the stored pack and
    // the pack from before the action all agree.
    EXPECT_EQ(b.state->pack()->beats(), b.storedBeats());
    EXPECT_EQ(b.storedBeats(), b.pack.beats());
    EXPECT_TRUE(b.sheets.lastSnackbar().contains("Bad state: ")) << b.sheets.lastSnackbar().toStdString();
  }
}

TEST(PracticeScreenBeats, TheAnalysisFailsWithItsTextAndChangesNothing) {
  BeatsRig b;
  b.rig.tick(3000, true);
  const std::optional<double> bpm = runTask(b.state->analyzeBeatsFromVideo());
  EXPECT_EQ(bpm, std::nullopt);
  EXPECT_EQ(b.sheets.progressShown, 1);
  // The progress dialog has to close on failure too, or it would stay over the screen.
  EXPECT_EQ(b.sheets.progressClosed, 1);
  ASSERT_FALSE(b.sheets.snackbars.empty());
  EXPECT_EQ(b.sheets.snackbars.back().first,
            "节拍分析失败：Unsupported operation: 此平台自动节拍分析尚未接入，请使用点拍、手填 BPM 和手动定第1拍。");
  EXPECT_EQ(b.sheets.snackbars.back().second, 6s);
  EXPECT_FALSE(b.state->playing());
  EXPECT_EQ(b.storedBeats(), b.pack.beats());

  // From the panel: quiet, no progress dialog.
  b.sheets.whileBpmPanelOpen = [](PracticeSheets::Analyze analyze) -> QCoro::Task<void> {
    auto running = analyze();
    co_await running;
  };
  runTask(b.state->editBpm());
  // Still 1 from the direct call above, so the panel's run opened no dialog of its own.
  EXPECT_EQ(b.sheets.progressShown, 1);
  EXPECT_TRUE(b.sheets.lastSnackbar().startsWith("节拍分析失败："));
}

TEST(PracticeScreenBeats, BeatsFiles) {
  struct Case {
    const char *name;
    QByteArray bytes;
    std::optional<PackBeats> beats;  // none: refused
    QString notice;
  };
  // Valid JSON with an allowed tempo, so its size is the one reason to refuse it.
  const QByteArray big = QByteArray(R"({"bpm": 120, "pad": ")") + QByteArray(20 * 1024 * 1024, 'x') + "\"}";
  // In the first case one_time is in seconds: 1.2345 s is 1234.5 ms, rounded to 1235. A missing
  // method becomes "tools/beats". Tempo must lie within 40–240, which 39.9 just misses. One
  // byte-order mark is skipped, a second is an error, and 1e999, too large for a double, counts as
  // invalid JSON.
  const std::vector<Case> cases{
      {"good", R"({"bpm": 128.04, "one_time": 1.2345, "segments": [{"index": 0, "start": 0, "end": 8}]})",
       PackBeats(128.04, 1235, "tools/beats", {BeatSegment(0, 0, 8, false)}),
       "已导入节拍 JSON（不是换 BGM）：BPM 128.0 · 「1」@ 00:01 · 1 段"},
      {"no one_time drops count 1", R"({"bpm": 90, "method": "mine"})", PackBeats(90, std::nullopt, "mine", {}),
       "已导入节拍 JSON（不是换 BGM）：BPM 90.0"},
      {"array root", "[1, 2]", std::nullopt, "导入节拍失败：Bad state: beats.json 根节点须为对象"},
      {"no bpm", R"({"one_time": 1})", std::nullopt, "导入节拍失败：Bad state: 缺少 bpm 字段"},
      {"bpm 1e9", R"({"bpm": 1e9})", std::nullopt, "导入节拍失败：Bad state: beats.json 的 bpm 须在 40–240 之间"},
      {"bpm 39", R"({"bpm": 39.9})", std::nullopt, "导入节拍失败：Bad state: beats.json 的 bpm 须在 40–240 之间"},
      {"bpm not a number", R"({"bpm": "fast"})", std::nullopt, "导入节拍失败：Bad state: beats.json 的 bpm 须为数字"},
      {"one_time far out", R"({"bpm": 100, "one_time": 1e300})", std::nullopt,
       "导入节拍失败：Bad state: beats.json 的 one_time 超出视频可用范围"},
      {"byte-order mark", "\xEF\xBB\xBF{\"bpm\": 90, \"method\": \"mine\"}", PackBeats(90, std::nullopt, "mine", {}),
       "已导入节拍 JSON（不是换 BGM）：BPM 90.0"},
      {"not JSON", "{bpm", std::nullopt, "导入节拍失败：Bad state: beats.json 不是有效的 JSON"},
      {"number overflow", R"({"bpm": 1e999})", std::nullopt, "导入节拍失败：Bad state: beats.json 不是有效的 JSON"},
      {"nested too deep", "{\"bpm\": 100, \"x\": " + QByteArray(100, '[') + QByteArray(100, ']') + "}", std::nullopt,
       "导入节拍失败：Bad state: beats.json 不是有效的 JSON"},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"bpm\": 90}", std::nullopt,
       "导入节拍失败：Bad state: beats.json 不是有效的 JSON"},
      {"method not text", R"({"bpm": 90, "method": 5})", std::nullopt, "导入节拍失败：Bad state: beats.json 的字段类型不对"},
      {"20 MB", big, std::nullopt, "导入节拍失败：Bad state: beats.json 过大（超过 1 MB）"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The starting beats differ from every accepted result, so an import that did nothing cannot
    // pass. Their count "1" at 7000 also shows that a file without one_time removes it.
    BeatsRig b(PackBeats(100, 7000, "tap", {}));
    b.sheets.beatsFiles = {b.file("beats.json", c.bytes)};
    runTask(b.state->importBeatsJson());
    // A refused file has no expected beats, and the pack must then keep those it started with.
    EXPECT_EQ(b.storedBeats(), c.beats.value_or(b.pack.beats()));
    EXPECT_EQ(b.sheets.lastSnackbar(), c.notice);
  }
  // Cancelled: nothing at all.
  BeatsRig b;
  // With no file queued the chooser returns nothing, which counts as cancelling and shows no
  // message.
  runTask(b.state->importBeatsJson());
  EXPECT_TRUE(b.sheets.snackbars.empty());
}

TEST(PracticeScreenBeats, AFifoChosenAsBeatsFileIsRefusedWithoutWaitingForAWriter) {
  BeatsRig b(PackBeats(100, 7000, "tap", {}));
  const QString fifo = b.rig.library.root + QStringLiteral("/../beats.json");
  // mkfifo() needs the path as bytes, so QFile::encodeName converts it to the encoding Qt uses for
  // file names.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  b.sheets.beatsFiles = {fifo};
  // Nobody ever writes the FIFO: a blocking open would hang this call for good.
  runTask(b.state->importBeatsJson());
  EXPECT_EQ(b.sheets.lastSnackbar(), "导入节拍失败：Bad state: 无法读取 beats.json：不是普通文件");
  EXPECT_EQ(b.storedBeats(), b.pack.beats());
}

TEST(PracticeScreenBeats, TheBeatsRowAndTheBadgeFollowTheState) {
  // Tempo without count "1" is the half-finished setup: the row shows the BPM, but there is no
  // grid to count on yet.
  BeatsRig b(PackBeats(97.6, std::nullopt, QStringLiteral("tap"), {}));
  PracticeBeatsRow row(b.state);
  CountBadge badge(b.state);
  auto text = [&](const char *name) { return row.findChild<QPushButton *>(name)->text(); };
  EXPECT_EQ(row.findChild<QLabel *>("beats-tempo")->text(), "BPM 98");
  EXPECT_EQ(text("beats-bpm"), "改 BPM / 点拍");
  EXPECT_EQ(text("beats-import"), "重导节拍");
  EXPECT_EQ(text("beats-count1"), "定「1」");
  // The ellipsis marks that a tap will first ask for what is missing; it goes once count "1" is
  // set.
  EXPECT_EQ(text("beats-eight-loop"), "8拍循环…");
  // isHidden() reads the button's own flag. isVisible() would be false in any case, since the row
  // itself is never shown.
  EXPECT_TRUE(row.findChild<QPushButton *>("eight-count-next")->isHidden());
  EXPECT_TRUE(badge.isHidden());

  b.rig.tick(62500, false);
  runTask(b.state->setCount1Here());
  // 62500 ms is shown as 01:02, the half second cut off rather than rounded up.
  EXPECT_EQ(text("beats-count1"), "「1」 01:02");
  EXPECT_EQ(text("beats-eight-loop"), "8拍循环");
  EXPECT_FALSE(row.findChild<QPushButton *>("eight-count-next")->isHidden());
  // 0.6 of a 614.75 ms beat after count "1".
  b.state->toggleHalfCounts();
  // 369 ms is past the middle of the first beat, so with half counts on, the badge reads "1 an"
  // and the strip marks beat 1 as a half.
  b.rig.tick(62500 + 369, true);
  EXPECT_FALSE(badge.isHidden());
  EXPECT_EQ(badge.shownText(), "1 an");
  EXPECT_EQ(row.strip()->inputs().currentBeat, 1);
  EXPECT_TRUE(row.strip()->inputs().currentIsHalf);
}

}  // namespace
