// The annotation panel as the practice screen opens it and stores its lists.
#include <gtest/gtest.h>

#include "practice_screen_fixture.h"
#include "practice_sheets_fixture.h"

using fixtures::PracticeRig;
using fixtures::QueueSheets;
using fixtures::runTask;

namespace {

// Start and end share one time and the text is fixed, so two notes differ just in id, time and
// source.
PracticeAnnotation note(QString id, std::int64_t at, QString source) {
  return PracticeAnnotation(std::move(id), AnnotationKind::note, at, at, QStringLiteral("n"), std::move(source), {});
}

TEST(PracticeScreenAnnotations, TheActiveSourcesListIsShownAndStoredBesideTheOthers) {
  PracticeRig rig;
  QueueSheets sheets;
  rig.sheets = &sheets;
  const DancePack imported = rig.import();
  // The angle reuses the imported video's path, so the active source and the video in the player
  // agree and the panel may open.
  const PackAngle angle(QStringLiteral("angle_1"), QStringLiteral("侧面"), imported.videoPath());
  // The two sources are interleaved on purpose: the order after the save then shows how the lists
  // are merged.
  const DancePack pack = rig.store(
      imported, {.activeAngleId = angle.id(),
                 .angles = QList<PackAngle>{angle},
                 .annotations = QList<PracticeAnnotation>{note("m1", 100, "primary"), note("a1", 200, "angle_1"),
                                                          note("m2", 300, "primary")}});
  PracticeScreenState &state = rig.open(pack);
  rig.tick(12345, true);
  sheets.whileAnnotationsOpen = [&](AnnotationSheetRequest request) -> QCoro::Task<void> {
    // Of the three stored notes just a1 belongs to the active angle, so the panel never sees the
    // primary ones.
    EXPECT_EQ(request.entries, (QList<PracticeAnnotation>{note("a1", 200, "angle_1")}));
    EXPECT_EQ(request.sourceId, "angle_1");
    EXPECT_EQ(request.positionMs, 12345);
    EXPECT_EQ(request.durationMs, 60000);
    EXPECT_EQ(request.libraryRoot, rig.library.root) << "the export keeps out of it";
    // The panel hands back its complete new list for the source, not a change to it: a2 is added
    // in front of a1.
    auto saving = request.onSave({note("a2", 50, "angle_1"), note("a1", 200, "angle_1")});
    co_await saving;
    auto seeking = request.onSeek(50);
    co_await seeking;
  };
  runTask(state.openAnnotations());
  ASSERT_EQ(sheets.annotationRequests.size(), 1u);
  // The other source's notes keep their order and come first, then the saved list as given. The
  // result is not sorted by time: m2 at 300 stands before a2 at 50.
  const QList<PracticeAnnotation> expected{note("m1", 100, "primary"), note("m2", 300, "primary"),
                                           note("a2", 50, "angle_1"), note("a1", 200, "angle_1")};
  EXPECT_EQ(rig.stored(pack.id()).annotations(), expected);
  EXPECT_EQ(state.pack()->annotations(), expected);
  // The tick reported running playback, yet practice is stopped once the panel is done, at the 50
  // ms the panel asked for.
  EXPECT_FALSE(state.playing());
  EXPECT_EQ(state.positionMs(), 50);
}

TEST(PracticeScreenAnnotations, AFailedStoreFailsTheSaveAndKeepsTheStoredPack) {
  PracticeRig rig;
  QueueSheets sheets;
  rig.sheets = &sheets;
  const DancePack pack = rig.import();
  PracticeScreenState &state = rig.open(pack);
  bool failed = false;
  sheets.whileAnnotationsOpen = [&](AnnotationSheetRequest request) -> QCoro::Task<void> {
    // The index changes after the pack was opened and before the save, so it is the store that
    // fails and not the opening.
    rig.changeIndexBehindTheRepository();
    // The failure must travel through the awaited save into the panel's code. Catching it here
    // lets openAnnotations() finish normally.
    try {
      auto saving = request.onSave({note("x", 0, "primary")});
      co_await saving;
    } catch (...) {
      failed = true;
    }
  };
  runTask(state.openAnnotations());
  EXPECT_TRUE(failed);
  // The imported pack had no annotations, so an empty list means that x reached neither the disk
  // nor the state's copy.
  EXPECT_TRUE(rig.stored(pack.id()).annotations().isEmpty());
  EXPECT_TRUE(state.pack()->annotations().isEmpty());
}

TEST(PracticeScreenAnnotations, AnotherVideoInThePlayerOpensNothing) {
  PracticeRig rig;
  QueueSheets sheets;
  rig.sheets = &sheets;
  const DancePack imported = rig.import();
  // The angle is active in the pack, the player still shows the main video.
  PracticeScreenState &state = rig.open(imported);
  // This path differs from the one in the player, which is the mismatch that must keep the panel
  // shut.
  const PackAngle angle(QStringLiteral("angle_1"), QStringLiteral("侧面"), imported.videoPath() + QStringLiteral(".other"));
  // The upsert goes straight to the repository, past the state, so no angle switch runs and the
  // player keeps its video. The progress save that follows comes before the panel is asked for.
  runTask(rig.library.packs.upsert(imported.copyWith({.activeAngleId = angle.id(), .angles = QList<PackAngle>{angle}})));
  runTask(state.persistProgress(true));
  runTask(state.openAnnotations());
  EXPECT_EQ(state.flashText(), "请先切回当前示范视频再添加标注");
  EXPECT_TRUE(sheets.annotationRequests.empty());
}

}  // namespace
