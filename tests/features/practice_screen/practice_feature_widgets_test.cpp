// The training, progress-mark, beats and annotation panels and their model.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/json/json.h"
#include "features/practice_screen/annotations/annotation_sheet.h"
#include "features/practice_screen/beats/bpm_picker_sheet.h"
#include "features/practice_screen/beats/eight_count_strip.h"
#include "features/practice_screen/training/training_sheets.h"
#include "support/file_fixtures.h"
#include "support/run_task.h"

using fixtures::runTask;
using fixtures::waitUntil;

namespace {

// Start and end are the same moment. Everything but id and time is fixed, so two notes built from
// the same arguments compare equal and whole lists can be checked at once.
PracticeAnnotation note(QString id, std::int64_t at) {
  return PracticeAnnotation(std::move(id), AnnotationKind::note, at, at, QStringLiteral("标"), QStringLiteral("primary"), {});
}

// A model whose store succeeds or fails as told, whose editor answers from a queue and
// whose save dialog answers `path`.
struct ModelRig {
  bool storeFails = false;
  // One list for each attempt to save, including those that then fail.
  QList<QList<PracticeAnnotation>> stored;
  // Answers are taken from the front. An empty queue answers without an annotation, like an editor
  // that was cancelled.
  std::deque<std::optional<PracticeAnnotation>> edits;
  bool confirm = true;
  std::optional<QString> path;
  // Declared last so that it is destroyed first, while the members its callbacks use still exist.
  // Those callbacks hold the address of the rig, so a rig must not be moved once it is built.
  std::unique_ptr<AnnotationSheetModel> model;

  explicit ModelRig(QList<PracticeAnnotation> entries, QString libraryRoot = {}) {
    AnnotationSheetRequest request;
    request.entries = std::move(entries);
    request.durationMs = 60000;
    request.sourceId = QStringLiteral("primary");
    request.libraryRoot = std::move(libraryRoot);
    // This lambda is a coroutine, and its captures live in the closure and not in the coroutine
    // frame. The closure must therefore stay alive until the task is done.
    request.onSave = [this](QList<PracticeAnnotation> list) -> QCoro::Task<void> {
      const bool fails = storeFails;
      stored.append(list);
      // Thrown after the list was recorded, so a failed save still adds to `stored`.
      if (fails) throw std::runtime_error("disk full");
      co_return;
    };
    request.onSeek = [](std::int64_t) -> QCoro::Task<void> { co_return; };
    model = std::make_unique<AnnotationSheetModel>(
        request,
        [this](std::optional<PracticeAnnotation>) -> QCoro::Task<std::optional<PracticeAnnotation>> {
          std::optional<PracticeAnnotation> next;
          if (!edits.empty()) {
            next = edits.front();
            edits.pop_front();
          }
          co_return next;
        },
        [this]() -> QCoro::Task<bool> { co_return confirm; },
        [this]() -> QCoro::Task<std::optional<QString>> { co_return path; });
  }
};

TEST(AnnotationSheetModel, SavesReplaceTheListAndAFailedSaveLocksThePanel) {
  ModelRig rig({note("b", 2000), note("c", 3000)});
  rig.edits = {note("a", 1000)};
  // Editing without an existing annotation adds one. The new note at 1000 goes in front of those
  // at 2000 and 3000, because the list is kept in order of time.
  runTask(rig.model->edit(std::nullopt));
  EXPECT_EQ(rig.model->entries(), (QList<PracticeAnnotation>{note("a", 1000), note("b", 2000), note("c", 3000)}));
  // A delete keeps the order.
  runTask(rig.model->remove(note("b", 2000)));
  EXPECT_EQ(rig.model->entries(), (QList<PracticeAnnotation>{note("a", 1000), note("c", 3000)}));
  EXPECT_TRUE(rig.model->backCloses());

  rig.storeFails = true;
  rig.edits = {note("d", 500)};
  runTask(rig.model->edit(std::nullopt));
  EXPECT_EQ(rig.model->error(), AnnotationSheetModel::kSaveFailed);
  // The failed save leaves the list as last stored: the note at 500, which would come first, is
  // not in it.
  EXPECT_EQ(rig.model->entries(), (QList<PracticeAnnotation>{note("a", 1000), note("c", 3000)}));
  // The pending list is what locks the panel. Adding, exporting, editing cards and closing by the
  // back gesture are refused, while the close button and jumping to a mark still work.
  ASSERT_TRUE(rig.model->pending());
  EXPECT_FALSE(rig.model->canAdd());
  EXPECT_FALSE(rig.model->canExport());
  EXPECT_FALSE(rig.model->canEditCards());
  EXPECT_FALSE(rig.model->backCloses());
  EXPECT_TRUE(rig.model->canClose());
  EXPECT_TRUE(rig.model->canJump());
  // Nothing more can be tried from this panel.
  rig.storeFails = false;
  runTask(rig.model->edit(std::nullopt));
  // The add, the delete and the failed add make three attempts; the call after the failure adds
  // none, even though the store would work again.
  EXPECT_EQ(rig.stored.size(), 3);
}

TEST(AnnotationSheetModel, ExportWritesTheBomAndTheCsvOrSaysItFailed) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("out.csv"));
  // The old file is made much longer than the export, so text left over from it would show if the
  // new bytes were written over its beginning only.
  fixtures::writeRaw(target, QByteArray(1000, 'x'));
  ModelRig rig({note("a", 1000)});
  rig.path = target;
  runTask(rig.model->exportCsv());
  EXPECT_EQ(fixtures::readAll(target), annotationExportBytes({note("a", 1000)}));
  EXPECT_EQ(rig.model->error(), std::nullopt);

  // Into a folder that does not exist: the error line, nothing else written.
  rig.path = dir.filePath(QStringLiteral("missing/out.csv"));
  runTask(rig.model->exportCsv());
  EXPECT_EQ(rig.model->error(), AnnotationSheetModel::kExportFailed);
  // A later export that works leaves the line.
  rig.path = target;
  runTask(rig.model->exportCsv());
  EXPECT_EQ(rig.model->error(), AnnotationSheetModel::kExportFailed);
  // Cancelled: nothing written.
  QFile::remove(target);
  rig.path.reset();
  runTask(rig.model->exportCsv());
  EXPECT_FALSE(QFile::exists(target));
  // With the target removed the folder must hold no file at all, so a temporary file left by any
  // of the exports above would fail this line.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

// Each target exists in a form, or lies in a place, where writing would destroy or disturb
// something. The export must show its error and leave the folders as they were.
TEST(AnnotationSheetModel, ExportRefusesTargetsThatAreNoPlainFileOrLieInTheLibrary) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("kolvane"));
  QDir().mkpath(root + QStringLiteral("/pack_videos"));
  const QString index = root + QStringLiteral("/packs_index.json");
  fixtures::writeRaw(index, "[]");
  const QString outside = dir.filePath(QStringLiteral("outside.csv"));
  fixtures::writeRaw(outside, "mine");
  const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
  // Opening a FIFO for writing normally blocks until somebody reads from it, so an export that
  // tried would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString link = dir.filePath(QStringLiteral("link.csv"));
  ASSERT_TRUE(QFile::link(outside, link));
  const QString linkedFolder = dir.filePath(QStringLiteral("library-link"));
  ASSERT_TRUE(QFile::link(root, linkedFolder));
  const QString folder = dir.filePath(QStringLiteral("folder.csv"));
  QDir().mkpath(folder);
  // Takes names, sizes and link targets, so a new file, a changed size or a replaced link shows
  // up. `QDir::System` is needed because Qt lists a FIFO only with that filter. Contents are not
  // covered, which is why the files are read again at the end.
  const auto listing = [&] {
    QStringList all;
    for (const QFileInfo &info : QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
      all << info.fileName() + QStringLiteral(" ") + QString::number(info.size()) + QStringLiteral(" ") +
                 info.symLinkTarget();
    for (const QFileInfo &info : QDir(root).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
      all << info.fileName() + QStringLiteral(" ") + QString::number(info.size());
    return all;
  };
  const QStringList before = listing();
  // The last path does not begin with the library's root as text. It is recognised as lying inside
  // only when the linked folder is resolved, so comparing prefixes of the given path would let it
  // through.
  const struct {
    const char *name;
    QString path;
  } cases[] = {
      {"a FIFO", fifo},
      {"a link to a file", link},
      {"a folder", folder},
      {"the library's index", index},
      {"a new file in the library", root + QStringLiteral("/pack_videos/notes.csv")},
      {"the index through a linked folder", linkedFolder + QStringLiteral("/packs_index.json")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case, because an error line stays after a later success and would hide
    // a target that was accepted.
    ModelRig rig({note("a", 1000)}, root);
    rig.path = c.path;
    runTask(rig.model->exportCsv());
    EXPECT_EQ(rig.model->error(), AnnotationSheetModel::kExportFailed);
    EXPECT_EQ(listing(), before);
  }
  // Replacing a target by renaming another file over it would turn the FIFO into a plain file, so
  // its kind is checked as well as its presence.
  EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
  EXPECT_EQ(fixtures::readAll(outside), "mine");
  EXPECT_EQ(fixtures::readAll(index), "[]");
}

TEST(WriteFileReplacing, AFailureLeavesTheTargetAndASuccessReplacesItWhole) {
  QTemporaryDir dir;
  // A folder in the way of the temporary file's rename: the commit fails.
  const QString target = dir.filePath(QStringLiteral("taken"));
  // The inner folder keeps the target from being empty; a file cannot be renamed over such a
  // directory.
  QDir().mkpath(target + QStringLiteral("/inside"));
  EXPECT_THROW(writeFileReplacing(target, "new"), std::runtime_error);
  EXPECT_TRUE(QFileInfo(target).isDir());
  const QString file = dir.filePath(QStringLiteral("kept.csv"));
  fixtures::writeRaw(file, "old");
  writeFileReplacing(file, "new");
  EXPECT_EQ(fixtures::readAll(file), "new");
}

// The position of 12345 ms is shown in seconds with two decimals, and the annotation is made from
// the fields. What is submitted is therefore 12350, not the 12345 the editor was given.
TEST(AnnotationEditorWidget, StartsFromThePositionAndShowsItsChecks) {
  AnnotationEditor editor(std::nullopt, 12345, 60000, QStringLiteral("primary"));
  EXPECT_EQ(editor.title(), "添加人工标注");
  EXPECT_EQ(editor.startField()->text(), "12.35");
  EXPECT_EQ(editor.endField()->text(), "12.35");
  std::vector<PracticeAnnotation> submitted;
  QObject::connect(&editor, &AnnotationEditor::submitted, [&](PracticeAnnotation a) { submitted.push_back(a); });
  // The first attempt stops at the empty label, whose message stands apart from the general error
  // checked further down.
  editor.submit();
  EXPECT_EQ(editor.labelCheckText(), kAnnotationLabelRequired);
  editor.labelField()->setText(QStringLiteral("难点"));
  // The entry is found by its enum value, so the test does not depend on the order of the list.
  editor.kindField()->setCurrentIndex(editor.kindField()->findData(int(AnnotationKind::movement)));
  editor.submit();
  // Start and end are both still 12.35, which a movement does not accept. Setting the end to 13 is
  // what lets the next attempt through.
  EXPECT_EQ(editor.errorText(), kAnnotationEditorError);
  EXPECT_TRUE(submitted.empty());
  editor.endField()->setText(QStringLiteral("13"));
  // Names are split at the full-width comma and at the enumeration comma, and the repeated A is
  // dropped, leaving A and B in order of first mention.
  editor.membersField()->setText(QStringLiteral("A，B、A"));
  editor.submit();
  ASSERT_EQ(submitted.size(), 1u);
  const PracticeAnnotation made = submitted.front();
  EXPECT_EQ(made.startMs(), 12350);
  EXPECT_EQ(made.endMs(), 13000);
  EXPECT_EQ(made.members(), (QStringList{"A", "B"}));
  EXPECT_TRUE(made.id().startsWith("mark_"));
}

TEST(TrainingPlanSheetWidget, TicksGiveThePlanInSectionOrder) {
  const QList<PracticeSlot> sections{PracticeSlot("s1", "一", 0, 12500), PracticeSlot("s2", "二", 0, 1),
                                     PracticeSlot("s3", "三", 0, 1)};
  // The earlier plan names only the section "x", which is no longer in the list. Nothing is ticked
  // and the start button stays disabled until a section is chosen.
  TrainingPlanSheet gone(sections, TrainingPlan({"x"}, 3, 7, 0));
  auto *start = gone.findChild<QPushButton *>("training-start");
  EXPECT_FALSE(start->isEnabled());
  auto *rest = gone.findChild<QComboBox *>("training-rest");
  QStringList rests;
  for (int i = 0; i < rest->count(); ++i) rests << rest->itemText(i);
  // A rest of 7 seconds comes from the earlier plan. It is put into the choices in its numeric
  // place, so opening the sheet does not change the value.
  EXPECT_EQ(rests, (QStringList{"0 秒", "3 秒", "5 秒", "7 秒", "10 秒", "30 秒"}));
  EXPECT_EQ(rest->currentText(), "7 秒");
  EXPECT_TRUE(gone.findChild<QCheckBox *>("training-slot-s1")->text().endsWith("0.0–12.5 秒"));

  std::vector<TrainingPlan> accepted;
  QObject::connect(&gone, &TrainingPlanSheet::accepted, [&](TrainingPlan p) { accepted.push_back(p); });
  // The third section is ticked before the first, yet the plan lists s1 and then s3. The vanished
  // "x" is gone from it, while the other numbers of the earlier plan are carried over.
  gone.findChild<QCheckBox *>("training-slot-s3")->setChecked(true);
  gone.findChild<QCheckBox *>("training-slot-s1")->setChecked(true);
  EXPECT_TRUE(start->isEnabled());
  start->click();
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted.front(), TrainingPlan({"s1", "s3"}, 3, 7, 0));
}

TEST(ProgressMatrixSheetWidget, AWholePackRowCyclesThroughItsMarks) {
  const DancePack pack = DancePack::fromJson(parseJson(std::string_view(R"({"id":"p","createdAt":"2020-01-01T00:00:00"})")));
  std::vector<std::pair<QString, double>> calls;
  // Plays the part of the store: the callback advances this copy, and the sheet learns the new
  // marks only from the pack it returns.
  DancePack current = pack;
  ProgressMatrixSheet sheet(pack, [&](QString id, double speed) -> QCoro::Task<DancePack> {
    calls.emplace_back(id, speed);
    DancePack next = current.cycleProgress(id, speed);
    current = next;
    co_return next;
  });
  EXPECT_EQ(sheet.findChild<QLabel *>("progress-row-0")->text(), "整段");
  // The table is drawn again after each tap; the cells it replaced are hidden.
  auto cell = [&] {
    // Cells replaced by a redraw can still be found under the same name, so the hidden ones are
    // skipped. The cell has to be looked up again after each tap, because a kept pointer would
    // refer to a replaced button.
    for (QPushButton *b : sheet.findChildren<QPushButton *>("progress-cell-0-1")) {
      if (!b->isHidden()) return b;
    }
    return static_cast<QPushButton *>(nullptr);
  };
  QStringList texts;
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(cell(), nullptr);
    cell()->click();
    ASSERT_TRUE(waitUntil([&] { return int(calls.size()) == i + 1; }));
    texts << cell()->text();
  }
  // The pack has no sections, so its single row stands for the whole pack and sends the id
  // "__pack__". The cell in column 1 belongs to speed 0.75.
  EXPECT_EQ(calls.front(), std::make_pair(QString("__pack__"), 0.75));
  EXPECT_EQ(texts, (QStringList{"练", "过", "·"}));
  // The third tap returns the cell to its empty sign by removing the mark, so no entry is left
  // behind for it.
  EXPECT_TRUE(current.progressMarks().isEmpty());
}

TEST(BpmPickerSheetWidget, TapsFillTheFieldAndSaveClamps) {
  QStringList notices;
  BpmPickerSheet sheet(std::nullopt, {}, [&](QString text) { notices << text; });
  EXPECT_EQ(sheet.tapTitle(), "备用：跟着鼓点点这里");
  TapTempo::Clock::time_point t{std::chrono::hours(2)};
  // The times are passed in, so the result does not hang on how fast the test runs: taps 500 ms
  // apart give 60000 / 500 = 120 BPM.
  for (int i = 0; i < 4; ++i) sheet.tapBeat(t + std::chrono::milliseconds(500 * i));
  EXPECT_EQ(sheet.tapTitle(), "点拍约 120 BPM");
  EXPECT_EQ(sheet.field()->text(), "120");
  QSignalSpy chosen(&sheet, &BpmPickerSheet::chosen);
  // Text, zero, a negative number and an empty field each give one notice and no value. The spy is
  // already connected, so a value sent here would raise the count checked below.
  for (const char *text : {"abc", "0", "-5", ""}) {
    sheet.field()->setText(text);
    sheet.save();
  }
  EXPECT_EQ(notices.size(), 4);
  EXPECT_EQ(notices.front(), "请先分析视频，或点拍 / 填入有效 BPM");
  sheet.field()->setText("300");
  sheet.save();
  ASSERT_EQ(chosen.count(), 1);
  // A tempo that is too high is accepted and limited, so 300 is sent as 240 instead of being
  // refused.
  EXPECT_EQ(chosen.at(0).at(0).toDouble(), 240.0);
  // "清除" answers the state's clear value, whatever the field holds.
  sheet.findChild<QPushButton *>("bpm-clear")->click();
  ASSERT_EQ(chosen.count(), 2);
  EXPECT_EQ(chosen.at(1).at(0).toDouble(), -1.0);
}

TEST(EightCountStripWidget, CellsAndStatus) {
  EightCountStrip strip;
  EightCountStripInputs in;
  // A beat number together with the half flag means the count after that beat. Only the "an" cell
  // of 3 is then highlighted, and the cell of beat 3 itself is not.
  in.currentBeat = 3;
  in.currentIsHalf = true;
  in.showHalfCounts = true;
  in.canJump = true;
  std::vector<std::pair<int, bool>> taps;
  in.onBeatTap = [&](int beat, bool half) { taps.emplace_back(beat, half); };
  strip.setInputs(in);
  EXPECT_EQ(eightCountStatusText(strip.inputs()), "当前：3 的 an");
  EXPECT_EQ(strip.accessibleName(), "当前第 3 拍 an");
  EXPECT_TRUE(strip.findChild<QPushButton *>("eight-count-and-3")->property("highlighted").toBool());
  EXPECT_FALSE(strip.findChild<QPushButton *>("eight-count-beat-3")->property("highlighted").toBool());
  strip.findChild<QPushButton *>("eight-count-and-5")->click();
  // The tap reports the number and the half flag of the cell that was pressed, not the current
  // count of 3.
  EXPECT_EQ(taps, (std::vector<std::pair<int, bool>>{{5, true}}));
  EXPECT_TRUE(strip.findChild<QPushButton *>("eight-count-previous")->isHidden());

  in.showHalfCounts = false;
  in.currentBeat.reset();
  strip.setInputs(in);
  // Hiding the cells would not be enough, because `findChild` also returns hidden widgets. They
  // have to be gone by the time `setInputs()` returns.
  EXPECT_EQ(strip.findChild<QPushButton *>("eight-count-and-1"), nullptr);
  // Without a current beat the status gives way to a hint, and the accessible name to the general
  // name of the strip, so the old count is not read out any longer.
  EXPECT_EQ(eightCountStatusText(strip.inputs()), "只显示 1–8 重拍（好卡点）。需要半拍再开「an」");
  EXPECT_EQ(strip.accessibleName(), "八拍数拍条");
}

}  // namespace
