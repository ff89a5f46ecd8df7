// Saved sections: save, edit, rename, delete, jump and the two bounds rules.
#include <gtest/gtest.h>

#include "practice_screen_fixture.h"
#include "support/file_size_limit.h"

using namespace std::chrono_literals;
using fixtures::PracticeRig;
using fixtures::runTask;
using fixtures::saveAs;

namespace {

// Every warning logged while it lives.
class LogCapture {
 public:
  // Qt hands back the handler it replaces. The destructor installs that one again, so the capture
  // covers just the object's lifetime.
  LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::capture); }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  // The handler Qt takes is a plain function with no object to reach, so the lines live in a
  // static. They outlast the capture and are shared by all of them, which is why a test clears
  // them before it starts.
  static QStringList &lines() {
    static QStringList all;
    return all;
  }

 private:
  // The type is ignored, so debug and info messages are collected along with warnings. Nothing is
  // passed on to the previous handler.
  static void capture(QtMsgType, const QMessageLogContext &, const QString &message) { lines() << message; }
  QtMessageHandler previous_ = nullptr;
};

// Kept in stored order, so comparing the list checks the order of the sections as well as their
// names.
QStringList names(const DancePack &pack) {
  QStringList list;
  for (const PracticeSlot &slot : pack.practiceSlots()) list << slot.name();
  return list;
}

// An empty result is also the normal answer for a section without a speed. An unknown id therefore
// records a failure of its own, or a test expecting no speed could pass on a section that is not
// there.
std::optional<double> speedOf(const DancePack &pack, const QString &slotId) {
  for (const PracticeSlot &slot : pack.practiceSlots()) {
    if (slot.id() == slotId) return slot.speed();
  }
  ADD_FAILURE() << "no section " << slotId.toStdString();
  return std::nullopt;
}

TEST(PracticeScreenSections, NewSectionsAreNamedChorusThenHardPartsAndBecomeCurrent) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  // No A is set yet, so the save stops at a hint and the dialog is never opened.
  runTask(state.saveCurrentAbAsSlot());
  EXPECT_EQ(state.flashText(), "请先点 A 标记起点，再点 B（可选）后保存");
  EXPECT_TRUE(rig.prompts.slotRequests.empty());

  QStringList proposed;
  for (int i = 0; i < 3; ++i) {
    // Positions 1000, 2000 and 3000: each pass marks its own A, without which the save would be
    // turned down as above.
    rig.tick(1000 * (i + 1));
    runTask(state.markA());
    // The answer is queued before the save that consumes it. The first two passes accept the
    // proposed name as it is; the third answers with blanks, which are stored as 未命名段.
    rig.prompts.slotDialogs = {saveAs(i == 2 ? "  " : state.proposedSlotName())};
    runTask(state.saveCurrentAbAsSlot());
    // Taken from the request and not from the pack, so the third pass still shows 难点3 although its
    // answer was blank.
    proposed << rig.prompts.slotRequests.back().proposedName;
  }
  EXPECT_EQ(proposed, (QStringList{"副歌", "难点2", "难点3"}));
  const DancePack stored = rig.stored(state.packId());
  EXPECT_EQ(names(stored), (QStringList{"整段", "副歌", "难点2", "未命名段"}));
  EXPECT_EQ(state.flashText(), "已存「未命名段」");
  EXPECT_EQ(stored.lastSlotId(), stored.practiceSlots().last().id());
  EXPECT_EQ(state.session().slotId(), stored.practiceSlots().last().id());
  EXPECT_FALSE(state.showSlotHint());
  // A set drops duplicates: the imported section and three new ones give 4 only if every id
  // differs.
  QSet<QString> ids;
  for (const PracticeSlot &slot : stored.practiceSlots()) ids.insert(slot.id());
  EXPECT_EQ(ids.size(), 4);
}

TEST(PracticeScreenSections, TheSpeedOfASectionFollowsTheDialog) {
  struct Case {
    const char *name;
    double referenceSpeed;
    bool existing;
    // The speed the section holds before the dialog opens; empty means it has none of its own.
    std::optional<double> storedSpeed;
    // What the dialog should offer, moved to the nearby preset: 0.7504 is offered as 0.75 and
    // 0.8996 as 0.9. An existing section without a speed offers none, even while the reference
    // plays at 0.8.
    std::optional<double> proposed;
    // The dialog's answer. Empty means two things: a new section takes the reference speed
    // unrounded (0.7504, not 0.75), while an existing one ends up without a speed.
    std::optional<double> chosen;
    std::optional<double> saved;
  };
  const std::vector<Case> cases{
      {"new, not chosen: the reference speed", 0.7504, false, std::nullopt, 0.75, std::nullopt, 0.7504},
      {"new, chosen", 1.0, false, std::nullopt, 1.0, 0.5, 0.5},
      {"existing, unset stays unset", 0.8, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"existing, 不指定 drops the speed", 0.8, true, 0.9, 0.9, std::nullopt, std::nullopt},
      {"existing, near a preset", 0.8, true, 0.8996, 0.9, 0.75, 0.75},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PracticeRig rig;
    const DancePack imported = rig.import();
    const QString id = imported.practiceSlots().first().id();
    // The single section has an A at 1000, so the cases that save a new section get past the check
    // for a marked start.
    const DancePack pack = rig.store(
        imported, {.practiceSlots = QList<PracticeSlot>{PracticeSlot(id, "整段", 1000, 2000, c.storedSpeed)}});
    PracticeScreenState &state = rig.open(pack);
    // Given to the player directly and not through state.setSpeed, which stands for a choice by
    // hand inside the section.
    runTask(state.primary()->setSpeed(c.referenceSpeed));
    rig.prompts.slotDialogs = {saveAs("段", c.chosen)};
    if (c.existing) {
      runTask(state.editSlot(state.currentSlot()));
    } else {
      runTask(state.saveCurrentAbAsSlot());
    }
    ASSERT_EQ(rig.prompts.slotRequests.size(), 1u);
    EXPECT_EQ(rig.prompts.slotRequests[0].proposedSpeed, c.proposed);
    // The last section fits both branches: a new one is appended, and an edited one is the only
    // one there is.
    EXPECT_EQ(rig.stored(pack.id()).practiceSlots().last().speed(), c.saved);
  }
}

TEST(PracticeScreenSections, EditingKeepsOrOverwritesTheBoundsAndMovesOnlyTheStoredPointer) {
  PracticeRig rig;
  const DancePack imported = rig.import();
  const QString first = imported.practiceSlots().first().id();
  const DancePack pack =
      rig.store(imported, {.lastSlotId = first,
                           .practiceSlots = QList<PracticeSlot>{PracticeSlot(first, "整段", 1000, 9000),
                                                                PracticeSlot("slot_b", "难点1", 3000, 4000)}});
  PracticeScreenState &state = rig.open(pack);
  // A at 5000 and no B match neither stored section, so the bounds found after each edit tell
  // whether they came from the section or from the session.
  state.viewModel()->setStart(5000);
  state.viewModel()->setEnd(std::nullopt);
  const PracticeSlot other = *state.slotById(QString("slot_b"));

  // Not ticked: the stored bounds stay; the other section becomes the one to reopen.
  rig.prompts.slotDialogs = {saveAs("难点A")};
  runTask(state.editSlot(other));
  EXPECT_FALSE(rig.prompts.slotRequests.back().captureAb);
  DancePack stored = rig.stored(pack.id());
  EXPECT_EQ(stored.practiceSlots()[1], PracticeSlot("slot_b", "难点A", 3000, 4000));
  EXPECT_EQ(stored.lastSlotId(), "slot_b");
  // Only the stored pointer has moved to slot_b. The session stays on the first section with its
  // unsaved A at 5000, so an edit elsewhere does not disturb the practice under way.
  EXPECT_EQ(state.session().slotId(), first);
  EXPECT_EQ(state.session().startMs(), 5000);

  // Ticked: the current A and the unset B are stored.
  rig.prompts.slotDialogs = {saveAs("难点A", std::nullopt, true)};
  // Looked up again because the copy in other still carries the name from before the first edit.
  runTask(state.editSlot(*state.slotById(QString("slot_b"))));
  // The unset B replaces the stored 4000 instead of being skipped as a missing value.
  EXPECT_EQ(rig.stored(pack.id()).practiceSlots()[1], PracticeSlot("slot_b", "难点A", 5000, std::nullopt));
  EXPECT_EQ(state.flashText(), "已更新「难点A」");
}

TEST(PracticeScreenSections, DeletingKeepsOneAndMovesTheCurrentSectionToTheFirstLeft) {
  struct Case {
    const char *name;
    // Sections are numbered from s1, and s1 is always the current one when the screen opens.
    int sections;
    QString deleted;
    bool confirmed;
    QStringList left;
    QString current;
    // The session's A after the deletion. It shows that the bounds move with the current section,
    // not just its id.
    std::optional<std::int64_t> a;
  };
  const std::vector<Case> cases{
      {"the last one", 1, "s1", true, {"s1"}, "s1", 1000},
      {"the current one", 3, "s1", true, {"s2", "s3"}, "s2", 2000},
      {"another one", 3, "s3", true, {"s1", "s2"}, "s1", 1000},
      {"not confirmed", 3, "s1", false, {"s1", "s2", "s3"}, "s1", 1000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PracticeRig rig;
    QList<PracticeSlot> sections;
    for (int i = 1; i <= c.sections; ++i) {
      // Section i runs from 1000 * i to 500 ms later. Deleting s1 of three makes s2 current, so A
      // becomes 2000.
      sections << PracticeSlot(QStringLiteral("s%1").arg(i), QStringLiteral("段%1").arg(i), 1000 * i, 1000 * i + 500);
    }
    const DancePack pack = rig.store(rig.import(), {.lastSlotId = QString("s1"), .practiceSlots = sections});
    PracticeScreenState &state = rig.open(pack);
    // With a single section the answer is yes, so what keeps it is the rule of at least one
    // section and not a refusal.
    rig.prompts.deletes = {c.confirmed};
    runTask(state.deleteSlot(*state.slotById(c.deleted)));
    QStringList left;
    for (const PracticeSlot &slot : rig.stored(pack.id()).practiceSlots()) left << slot.id();
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(state.session().slotId(), c.current);
    EXPECT_EQ(state.session().startMs(), c.a);
    if (c.sections == 1) EXPECT_EQ(state.flashText(), "至少保留一段");
  }
}

TEST(PracticeScreenSections, TheBoundsUpdateKeepsAnUnsetBAndTheProgressSaveClearsIt) {
  PracticeRig rig;
  const DancePack imported = rig.import();
  const QString id = imported.practiceSlots().first().id();
  // The stored loop mode is ab, so the drop to none further down comes from losing B.
  const DancePack pack = rig.store(
      imported,
      {.lastLoopMode = QString("ab"), .practiceSlots = QList<PracticeSlot>{PracticeSlot(id, "整段", 1000, 3000)}});
  PracticeScreenState &state = rig.open(pack);
  rig.tick(5000);
  runTask(state.markA());  // past B: the practice state drops B
  EXPECT_EQ(state.session().endMs(), std::nullopt);
  EXPECT_EQ(state.session().loopMode(), PracticeLoopMode::none);
  EXPECT_EQ(rig.stored(pack.id()).practiceSlots().first().aMs(), 5000);
  // Marking A writes the start alone. For a while the stored section has A at 5000 and B still at
  // 3000, although the session has already dropped B.
  EXPECT_EQ(rig.stored(pack.id()).practiceSlots().first().bMs(), 3000);
  // The progress save writes the session's bounds as a pair, so the missing B now replaces the
  // stored 3000.
  runTask(state.persistProgress());
  EXPECT_EQ(rig.stored(pack.id()).practiceSlots().first().bMs(), std::nullopt);

  // Unlike marking A, clearing writes both bounds at once, with no progress save needed.
  runTask(state.clearAb());
  const PracticeSlot cleared = rig.stored(pack.id()).practiceSlots().first();
  EXPECT_EQ(cleared.aMs(), std::nullopt);
  EXPECT_EQ(cleared.bMs(), std::nullopt);
}

TEST(PracticeScreenSections, JumpingRestoresBoundsSpeedAndPosition) {
  PracticeRig rig;
  const DancePack pack = rig.store(
      rig.import(),
      {.practiceSlots = QList<PracticeSlot>{PracticeSlot("s1", "整段", 1000, 2000),
                                            PracticeSlot("s2", "副歌", 4000, 9000, 0.75), PracticeSlot("s3", "尾声")}});
  PracticeScreenState &state = rig.open(pack);
  rig.tick(1500);
  runTask(state.jumpSlot(*state.slotById(QString("s2"))));
  // The message is built from the section: 4000 and 9000 ms become 00:04 and 00:09, followed by
  // its own speed.
  EXPECT_EQ(state.flashText(), "跳入「副歌」 · 00:04–00:09 · 0.75×");
  EXPECT_EQ(state.positionMs(), 4000);
  EXPECT_DOUBLE_EQ(state.referenceSpeed(), 0.75);
  EXPECT_EQ(state.activeLoopRange(), (LoopRange{4000, 9000}));
  DancePack stored = rig.stored(pack.id());
  EXPECT_EQ(stored.lastSlotId(), "s2");
  EXPECT_EQ(stored.lastPositionMs(), 4000);
  // The section left keeps having no speed: none was set inside it.
  EXPECT_EQ(stored.practiceSlots()[0], PracticeSlot("s1", "整段", 1000, 2000));

  rig.tick(6000);
  // This section has neither bounds nor speed. The message is just the name, the position stays at
  // 6000, the speed stays at the 0.75 of the section before, and looping ends because there is no
  // range.
  runTask(state.jumpSlot(*state.slotById(QString("s3"))));
  EXPECT_EQ(state.flashText(), "跳入「尾声」");
  EXPECT_EQ(state.positionMs(), 6000);
  EXPECT_DOUBLE_EQ(state.referenceSpeed(), 0.75);
  EXPECT_EQ(state.session().loopMode(), PracticeLoopMode::none);
}

TEST(PracticeScreenSections, ASectionKeepsTheSpeedChosenForItUntilTheSpeedIsSetByHandInsideIt) {
  PracticeRig rig;
  const DancePack imported = rig.import();
  const QString id = imported.id();
  const QString whole = imported.practiceSlots().first().id();
  PracticeScreenState &state = rig.open(imported);
  // 0.5 set by hand inside 整段; then 难点2 is saved with the chip 0.75 while playing at 0.5.
  runTask(state.setSpeed(0.5));
  rig.tick(2000);
  runTask(state.markA());
  rig.tick(4000);
  runTask(state.markB());
  rig.prompts.slotDialogs = {saveAs("难点2", 0.75)};
  runTask(state.saveCurrentAbAsSlot());
  // Copied out because the session's id changes with the jumps below.
  const QString hard = *state.session().slotId();
  // Were both ids the same, the later checks would compare one section with itself.
  ASSERT_NE(hard, whole);
  // The chip's speed applies at the jump into it, not now.
  EXPECT_DOUBLE_EQ(state.referenceSpeed(), 0.5);
  // The reference still plays at 0.5 while 难点2 is current. A progress save that copied the playing
  // speed into the section would overwrite its 0.75 here.
  runTask(state.persistProgress(true));
  EXPECT_EQ(speedOf(rig.stored(id), hard), 0.75);

  // Leaving 难点2 must not store 0.5 in it either, while 整段 keeps the 0.5 that was set by hand
  // inside it.
  runTask(state.jumpSlot(*state.slotById(whole)));
  EXPECT_EQ(speedOf(rig.stored(id), hard), 0.75);
  EXPECT_EQ(speedOf(rig.stored(id), whole), 0.5);
  EXPECT_DOUBLE_EQ(state.referenceSpeed(), 0.5);
  runTask(state.jumpSlot(*state.slotById(hard)));
  EXPECT_DOUBLE_EQ(state.referenceSpeed(), 0.75);
  EXPECT_EQ(state.flashText(), "跳入「难点2」 · 00:02–00:04 · 0.75×");
  runTask(state.leave());

  // Opened from what the disk holds, so the section and its speed have to survive the leave above.
  PracticeScreenState &reopened = rig.open(rig.onDisk(id), true);
  EXPECT_EQ(reopened.session().slotId(), hard);
  EXPECT_DOUBLE_EQ(reopened.referenceSpeed(), 0.75);
  // Reopening set the speed to 0.75 by itself. A save straight afterwards must leave both sections
  // as they were.
  runTask(reopened.persistProgress(true));
  EXPECT_EQ(speedOf(rig.onDisk(id), hard), 0.75);
  EXPECT_EQ(speedOf(rig.onDisk(id), whole), 0.5);

  // Set by hand inside it, the section takes that speed; a speed chosen in the dialog
  // afterwards is kept again.
  runTask(reopened.setSpeed(0.6));
  runTask(reopened.persistProgress(true));
  EXPECT_EQ(speedOf(rig.stored(id), hard), 0.6);
  rig.prompts.slotDialogs = {saveAs("难点2", 0.9)};
  runTask(reopened.editSlot(reopened.currentSlot()));
  runTask(reopened.persistProgress(true));
  EXPECT_EQ(speedOf(rig.stored(id), hard), 0.9);
  // As with a new section, a speed chosen in the dialog goes to the section only; the player stays
  // at 0.6.
  EXPECT_DOUBLE_EQ(reopened.referenceSpeed(), 0.6);
}

TEST(PracticeScreenSections, TwoSectionsStoredUnderOneIdKeepTheirOwnBounds) {
  PracticeRig rig;
  const DancePack imported = rig.import();
  rig.store(imported, {.lastSlotId = QString("dup"),
                       .practiceSlots = QList<PracticeSlot>{PracticeSlot("dup", "整段", 1000, 2000),
                                                            PracticeSlot("dup", "副歌", 5000, 9000)}});
  // The index is read again, as at the next start.
  runTask(rig.library.packs.load());
  // Both sections were stored as dup. After the load the second one answers to dup_2, so lookups
  // by id can tell them apart.
  PracticeScreenState &state = rig.open(rig.stored(imported.id()));
  rig.tick(1500);
  runTask(state.markA());
  runTask(state.persistProgress(true));
  // A marked at 1500 changes the first section from 1000 to 1500, and the second keeps 5000 to
  // 9000. With one shared id, the save could land on both.
  EXPECT_EQ(rig.onDisk(imported.id()).practiceSlots(),
            (QList<PracticeSlot>{PracticeSlot("dup", "整段", 1500, 2000), PracticeSlot("dup_2", "副歌", 5000, 9000)}));
}

TEST(PracticeScreenSections, RenamingToBlankChangesNothing) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  const PracticeSlot slot = *state.currentSlot();
  // One answer is used per call: first only blanks, then a name with spaces around it that is
  // stored trimmed.
  rig.prompts.renames = {QString("   "), QString(" 开头 ")};
  runTask(state.quickRenameSlot(slot));
  // A blank name is dropped silently, with no message and the old name kept.
  EXPECT_EQ(state.flashText(), std::nullopt);
  EXPECT_EQ(names(rig.stored(state.packId())), QStringList{"整段"});
  // The copy taken before the first call still fits, since that call changed nothing.
  runTask(state.quickRenameSlot(slot));
  EXPECT_EQ(names(rig.stored(state.packId())), QStringList{"开头"});
  EXPECT_EQ(state.flashText(), "已重命名为「开头」");
}

TEST(PracticeScreenSections, AFailedWriteShowsAMessageAndTheStoredSections) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  // Read before the index is disturbed, as the state the screen has to fall back to.
  const DancePack before = rig.stored(state.packId());
  rig.tick(2000);
  // From here on writes fail, so marking A already raises the first notice and saving the section
  // the second.
  rig.changeIndexBehindTheRepository();
  runTask(state.markA());
  rig.prompts.slotDialogs = {saveAs("副歌")};
  runTask(state.saveCurrentAbAsSlot());
  // Stops the test if a notice is missing, as the next line indexes the second one.
  ASSERT_EQ(rig.prompts.notices.size(), 2);
  EXPECT_TRUE(rig.prompts.notices[1].startsWith("练习段未能保存：")) << rig.prompts.notices[1].toStdString();
  // The screen shows what is stored: no new section, the old one current.
  EXPECT_EQ(state.pack()->practiceSlots(), before.practiceSlots());
  EXPECT_EQ(rig.stored(state.packId()).practiceSlots(), before.practiceSlots());
  EXPECT_EQ(state.session().slotId(), before.practiceSlots().first().id());
  EXPECT_NE(state.flashText(), "已存「副歌」");
}

// The disk refuses the write: the notice gives the reason in a few Chinese words and
// names no file of the library; the log keeps the call and the path.
TEST(PracticeScreenSections, AWriteTheDiskRefusesIsExplainedInChineseAndLoggedInFull) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  rig.tick(2000);
  // Done before the size limit applies, and the notices are counted after it, so the one extra
  // notice can only come from saving the section.
  runTask(state.markA());
  const qsizetype noticesBefore = rig.prompts.notices.size();
  rig.prompts.slotDialogs = {saveAs("副歌")};
  LogCapture log;
  LogCapture::lines().clear();
  {
    // Smaller than the index: its rewrite fails part-way, as on a full disk.
    fixtures::FileSizeLimit limit(64);
    // The limit ends with this block, so it covers this save and not the checks or the clean-up
    // after it.
    runTask(state.saveCurrentAbAsSlot());
  }
  ASSERT_EQ(rig.prompts.notices.size(), noticesBefore + 1);
  // The whole text is compared, so a path or a system error added to the notice would fail here.
  EXPECT_EQ(rig.prompts.notices.back(), QStringLiteral("练习段未能保存：存储空间不足"));
  EXPECT_TRUE(LogCapture::lines().join('\n').contains(QStringLiteral("packs_index.json.pending")))
      << LogCapture::lines().join('\n').toStdString();
}

}  // namespace
