// The practice screen's real file dialogs: the beats file's open dialog and the
// annotation export's save dialog, answered as a user would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QListView>
#include <QPushButton>

#include "features/practice_screen/annotations/annotation_sheet.h"
#include "features/practice_screen/annotations/annotation_editing.h"
#include "features/practice_screen/support/practice_feature_sheets.h"
#include "practice_screen_fixture.h"
#include "practice_sheets_fixture.h"
#include "support/file_dialog_answer.h"
#include "support/file_fixtures.h"

using fixtures::FileDialogAnswer;
using fixtures::PracticeRig;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

// The panels answered from queues, but the beats file and the annotation panel are the
// window's own.
class RealDialogSheets : public fixtures::QueueSheets {
 public:
  explicit RealDialogSheets(QWidget *window) : real_(window) {}
  QCoro::Task<std::optional<QString>> chooseBeatsFile() override { return real_.chooseBeatsFile(); }
  QCoro::Task<void> annotations(AnnotationSheetRequest request) override { return real_.annotations(std::move(request)); }

 private:
  PracticeFeatureSheets real_;
};

// Member order counts here: sheets takes the window's address and pack is built through rig, so
// window and rig must be declared before them.
struct DialogRig {
  QWidget window;
  PracticeRig rig;
  RealDialogSheets sheets{&window};
  DancePack pack;
  PracticeScreenState *state = nullptr;

  explicit DialogRig(DancePack::Changes changes = {}) : pack(rig.store(rig.import(), changes)) {
    window.resize(1280, 720);
    window.show();
    // The real sheets are put in place before open(), so the practice state starts out with them
    // and not with the rig's own.
    rig.sheets = &sheets;
    state = &rig.open(pack);
  }
  // Gives a path beside the library's root, not in it: a root of /tmp/x/lib and the name
  // beats.json make /tmp/x/beats.json.
  QString outside(const QString &name) const { return QFileInfo(rig.library.root).path() + QStringLiteral("/") + name; }
};

PracticeAnnotation note(QString id, std::int64_t at) {
  return PracticeAnnotation(std::move(id), AnnotationKind::note, at, at, QStringLiteral("转身"), QStringLiteral("primary"), {});
}

}  // namespace

TEST(PracticeFileDialogs, ABeatsFileChosenInTheOpenDialogIsImportedAndACancelChangesNothing) {
  // The pack starts with beats unlike those in the file, so both an unwanted change after the
  // cancel and a missed import would show.
  DialogRig d({.beats = PackBeats(100, 7000, QStringLiteral("tap"), {})});
  const QString file = d.outside(QStringLiteral("beats.json"));
  // 1.2345 s lies half way between two milliseconds, so the expected 1235 below also pins the
  // rounding; cutting would give 1234.
  fixtures::writeRaw(file, R"({"bpm": 128.04, "one_time": 1.2345})");

  {
    // The answer must exist before the import starts, because runTask returns only once the dialog
    // is over. An empty answer cancels it, and the block ends this answer before the next one is
    // made.
    FileDialogAnswer cancel(std::nullopt);
    runTask(d.state->importBeatsJson(), 20000);
    EXPECT_TRUE(cancel.answered());
    EXPECT_EQ(cancel.acceptMode(), QFileDialog::AcceptOpen);
  }
  EXPECT_EQ(d.rig.stored(d.pack.id()).beats(), d.pack.beats());
  EXPECT_TRUE(d.sheets.snackbars.empty());

  FileDialogAnswer choose(file);
  runTask(d.state->importBeatsJson(), 20000);
  ASSERT_TRUE(choose.answered());
  EXPECT_EQ(d.rig.stored(d.pack.id()).beats(), PackBeats(128.04, 1235, QStringLiteral("tools/beats"), {}));
  // The message is coarser than what is stored: 128.04 BPM reads 128.0 and 1235 ms reads 00:01.
  EXPECT_EQ(d.sheets.lastSnackbar(), "已导入节拍 JSON（不是换 BGM）：BPM 128.0 · 「1」@ 00:01");
}

TEST(PracticeFileDialogs, TheExportsSaveDialogWritesTheCsvAndACancelWritesNothing) {
  const QList<PracticeAnnotation> notes{note("a", 1000), note("b", 2500)};
  DialogRig d({.annotations = notes});
  const QString target = d.outside(QStringLiteral("mine.csv"));
  bool closed = false;
  // The state and the flag are parameters, not captures: the lambda object is gone after this
  // statement while its coroutine is still suspended, and only parameters are copied into the
  // coroutine's frame.
  auto opening = [](PracticeScreenState *state, bool *done) -> QCoro::Task<void> {
    auto open = state->openAnnotations();
    co_await open;
    *done = true;
  }(d.state, &closed);
  AnnotationSheet *sheet = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (sheet = d.window.findChild<AnnotationSheet *>()) != nullptr; }, 20000));
  auto *exportButton = sheet->findChild<QPushButton *>(QStringLiteral("annotation-export"));
  ASSERT_NE(exportButton, nullptr);

  {
    FileDialogAnswer cancel(std::nullopt);
    exportButton->click();
    ASSERT_TRUE(waitUntil([&] { return cancel.answered(); }, 20000));
    EXPECT_EQ(cancel.title(), AnnotationSheetModel::kExportTitle);
    EXPECT_EQ(cancel.acceptMode(), QFileDialog::AcceptSave);
    // Only the file name is compared, since the folder offered depends on the machine.
    EXPECT_EQ(QFileInfo(cancel.offered().value(0)).fileName(), AnnotationSheetModel::kExportFileName);
  }
  // A name typed without an extension gets ".csv".
  FileDialogAnswer save(d.outside(QStringLiteral("mine")));
  // The same button is pressed again, which also shows that the cancel left the panel usable.
  exportButton->click();
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(target); }, 20000));
  // The file can exist before its bytes are all there, so the content is waited for too.
  EXPECT_TRUE(waitUntil([&] { return fixtures::readAll(target) == annotationExportBytes(notes); }));
  EXPECT_FALSE(QFileInfo::exists(d.outside(QStringLiteral("mine"))));
  EXPECT_EQ(sheet->model()->error(), std::nullopt);

  // Closing the panel lets openAnnotations() finish, and the coroutine above then sets closed.
  sheet->findChild<QPushButton *>(QStringLiteral("annotation-done"))->click();
  EXPECT_TRUE(waitUntil([&] { return closed; }, 20000));
}
