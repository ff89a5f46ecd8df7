// The speed control, the loop-range dialog and the practice screen's other dialogs, on
// an overlay host like the window's.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/completion.h"
#include "features/practice_screen/transport/loop_range_sheet.h"
#include "features/practice_screen/support/practice_dialogs.h"
#include "features/practice_screen/transport/practice_speed_control.h"
#include "features/practice_screen/support/practice_text.h"
#include "support/run_task.h"
#include "ui/widgets/ko_notice.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_spinner.h"

using fixtures::waitUntil;

namespace {

// A window filled by an overlay host with an empty page. Dialogs opened from the page become
// routes of the host, where open() looks for them. The host joins the window's object tree through
// the layout, so nothing here deletes it.
struct Layer {
  QWidget window;
  KoOverlayHost *host = new KoOverlayHost;
  QWidget *page = new QWidget;
  Layer() {
    window.resize(1000, 700);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    host->setChild(page);
    layout->addWidget(host);
    // The page gets a layout of its own so that a rig can add the widget under test to it.
    new QVBoxLayout(page);
    window.show();
  }
  // Finds a widget by type and name in the dialogs still open, or returns null. Finished routes
  // are passed over because they can remain children of the host for a while; that is why a null
  // result can be used to wait for a dialog to close.
  template <typename W>
  W *open(const QString &name) const {
    for (KoModalRoute *route : host->findChildren<KoModalRoute *>()) {
      if (route->isFinished()) continue;
      if (W *found = route->findChild<W *>(name)) return found;
    }
    return nullptr;
  }
};

// A speed control whose changes are recorded and, while `gate` is set, wait for it.
struct SpeedRig {
  Layer layer;
  QList<double> changes;
  std::optional<Completion<void>> gate;
  bool failing = false;
  PracticeSpeedControl *control = nullptr;

  explicit SpeedRig(double speed, bool enabled = true) {
    control = new PracticeSpeedControl(
        speed,
        [this](double next) -> QCoro::Task<void> {
          // The change is recorded before the gate, so a test can count it while it is still
          // running.
          changes << next;
          if (gate) co_await *gate;
          // The failure comes after the gate, so it reaches the control while that is busy and not
          // during the click itself.
          if (failing) throw std::runtime_error("player refused");
        },
        enabled, layer.page);
    layer.page->layout()->addWidget(control);
    QCoreApplication::processEvents();  // shown from the event loop
  }
};

}  // namespace

TEST(PracticeSpeedControl, StepsStopAt25And125AndEverythingFollowsEnabled) {
  struct Row {
    double speed;
    bool enabled;
    QString shown;
    bool minus, plus, normal;
  };
  // At 26% minus stays enabled although only one percent is left, and 0.805 reads 81%, rounded and
  // not cut. The original-speed button stays enabled at both ends; the last row shows that a
  // disabled control turns off every button whatever its speed.
  const Row rows[] = {
      {0.25, true, QStringLiteral("25%"), false, true, true},
      {0.26, true, QStringLiteral("26%"), true, true, true},
      {1.25, true, QStringLiteral("125%"), true, false, true},
      {0.805, true, QStringLiteral("81%"), true, true, true},
      {1.0, false, QStringLiteral("100%"), false, false, false},
  };
  for (const Row &row : rows) {
    SpeedRig rig(row.speed, row.enabled);
    PracticeSpeedControl *c = rig.control;
    EXPECT_EQ(c->valueButton()->text(), row.shown) << row.speed;
    EXPECT_EQ(c->minusButton()->isEnabled(), row.minus) << row.speed;
    EXPECT_EQ(c->plusButton()->isEnabled(), row.plus) << row.speed;
    EXPECT_EQ(c->normalButton()->isEnabled(), row.normal) << row.speed;
    EXPECT_EQ(c->valueButton()->isEnabled(), row.enabled) << row.speed;
  }
}

TEST(PracticeSpeedControl, PressesHandTheClampedSpeedOnAndOriginalSpeedAt100DoesNothing) {
  struct Row {
    double speed;
    const char *button;
    std::optional<double> handed;
  };
  // The first two rows have less than a step left and stop at the limit: 0.26 gives 0.25 and 1.24
  // gives 1.25. At 1.0 there is nothing to restore, so no change is expected.
  const Row rows[] = {{0.26, "minus", 0.25}, {1.24, "plus", 1.25}, {0.27, "minus", 0.25},
                      {0.8, "normal", 1.0},  {1.0, "normal", std::nullopt}};
  for (const Row &row : rows) {
    SpeedRig rig(row.speed);
    const QString which = QString::fromLatin1(row.button);
    // The casts bring the branches to one pointer type, which the conditional operator needs when
    // the button classes differ.
    QAbstractButton *button = which == QStringLiteral("minus")  ? static_cast<QAbstractButton *>(rig.control->minusButton())
                              : which == QStringLiteral("plus") ? static_cast<QAbstractButton *>(rig.control->plusButton())
                                                                : rig.control->normalButton();
    button->click();
    // Events run before the count, so that a change handed on late would also be noticed in the
    // row that expects none.
    QCoreApplication::processEvents();
    if (row.handed) {
      // This has to stop the test on failure, because the next line reads the first entry.
      ASSERT_EQ(rig.changes.size(), 1) << row.speed << " " << row.button;
      EXPECT_DOUBLE_EQ(rig.changes[0], *row.handed);
    } else {
      EXPECT_TRUE(rig.changes.isEmpty()) << row.speed;
    }
  }
}

TEST(PracticeSpeedControl, WhileAChangeRunsAllIsDisabledAndASpinnerShowsAFailureLeavesANotice) {
  SpeedRig rig(1.0);
  // An open gate holds the change in its coroutine until complete() is called, which keeps the
  // control busy for the checks in between.
  rig.gate.emplace();
  rig.failing = true;
  rig.control->minusButton()->click();
  // No events have run since the click, so this also requires the control to become busy within
  // the click itself.
  ASSERT_TRUE(rig.control->busy());
  EXPECT_FALSE(rig.control->minusButton()->isEnabled());
  EXPECT_FALSE(rig.control->plusButton()->isEnabled());
  EXPECT_FALSE(rig.control->valueButton()->isEnabled());
  EXPECT_FALSE(rig.control->normalButton()->isEnabled());
  // The percentage is cleared while the spinner takes its place in the same button.
  EXPECT_TRUE(rig.control->valueButton()->text().isEmpty());
  KoSpinner *spinner = rig.control->valueButton()->findChild<KoSpinner *>();
  EXPECT_TRUE(spinner->isVisible());
  // A second press while busy is not handed on.
  rig.control->plusButton()->click();
  EXPECT_EQ(rig.changes.size(), 1);

  // The held change goes on from here and throws, because failing is set. The control has to catch
  // that, leave the busy state and show its own fixed message, not the text of the exception.
  rig.gate->complete();
  ASSERT_TRUE(waitUntil([&] { return !rig.control->busy(); }));
  ASSERT_NE(KoNotice::current(rig.layer.host), nullptr);
  EXPECT_EQ(KoNotice::current(rig.layer.host)->text(), QStringLiteral("速度切换未能完成，请重试"));
  // Usable again; the shown value is still what the owner passed.
  EXPECT_TRUE(rig.control->minusButton()->isEnabled());
  EXPECT_EQ(rig.control->valueButton()->text(), QStringLiteral("100%"));
}

TEST(PracticeSpeedControl, TheDialogAppliesTheSliderValueOrNothingWhenCancelled) {
  for (const bool apply : {true, false}) {
    // Both rounds are the same up to the last button, so the difference in changes comes from
    // apply or cancel alone.
    SpeedRig rig(1.0);
    rig.control->valueButton()->click();
    QSlider *slider = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (slider = rig.layer.open<QSlider>(QStringLiteral("practice-speed-slider"))) != nullptr; }));
    EXPECT_EQ(slider->value(), 100);
    // The slider counts whole percents and has the same limits as the step buttons; 60 on it is
    // handed on as 0.6.
    EXPECT_EQ(slider->minimum(), 25);
    EXPECT_EQ(slider->maximum(), 125);
    slider->setValue(60);
    EXPECT_EQ(rig.layer.open<QLabel>(QStringLiteral("practice-speed-dialog-value"))->text(), QStringLiteral("60%"));
    rig.layer.open<QPushButton>(apply ? QStringLiteral("practice-speed-apply") : QStringLiteral("practice-speed-cancel"))->click();
    // Waits until the dialog's route is finished, since open() no longer finds the slider then.
    ASSERT_TRUE(waitUntil([&] { return rig.layer.open<QSlider>(QStringLiteral("practice-speed-slider")) == nullptr; }));
    // The dialog can be gone before the control has dealt with its answer. These events let a
    // change arrive, and in the cancelled round they give a wrong one the chance to show.
    fixtures::pumpEvents(10);
    if (apply) {
      ASSERT_EQ(rig.changes.size(), 1);
      EXPECT_DOUBLE_EQ(rig.changes[0], 0.6);
    } else {
      EXPECT_TRUE(rig.changes.isEmpty());
    }
  }
}

namespace {

// The loop-range dialog opened on the layer; its result once it closes.
struct SheetRig {
  // Member order counts: a QCoro task starts running as soon as it is called, so run() is already
  // at work while runner is being initialised. layer, done and result must be constructed before
  // it, or their initialisers would come after run() had used them.
  Layer layer;
  bool done = false;
  std::optional<LoopRangeResult> result;
  QCoro::Task<void> runner;
  LoopRangeSheet *sheet = nullptr;

  SheetRig(std::int64_t duration, std::int64_t a, std::int64_t b, std::int64_t current)
      : runner(run(duration, a, b, current)) {
    // A constructor cannot use the ASSERT macros, which return from the function, so a sheet that
    // never opens leaves a null pointer that each test checks for itself.
    EXPECT_TRUE(waitUntil([&] { return (sheet = layer.open<LoopRangeSheet>(QStringLiteral("loop-range-sheet"))) != nullptr; }));
  }
  QCoro::Task<void> run(std::int64_t duration, std::int64_t a, std::int64_t b, std::int64_t current) {
    QCoro::Task<std::optional<LoopRangeResult>> shown = LoopRangeSheet::show(layer.page, duration, a, b, current);
    // No value means that the dialog was cancelled; clearing the loop is a value of its own,
    // LoopRangeSheet::kClear.
    result = co_await std::move(shown);
    // Set after result, so once finished() is true the result is in place.
    done = true;
  }
  bool finished() { return waitUntil([&] { return done; }); }
};

}  // namespace

TEST(LoopRangeSheet, FieldsStartWithThreeDecimalsAndTheCurrentFrameButtonsFollowThePosition) {
  struct Row {
    std::int64_t current;
    bool useStart, useEnd;
  };
  // A start at the video's end or an end at its beginning would leave no range, so the matching
  // button is off. The position 7250 lies before A at 12500 and may still become the end: the
  // buttons look at the video's bounds, not at the other field.
  const Row rows[] = {{0, true, false}, {20000, false, true}, {7250, true, true}};
  for (const Row &row : rows) {
    SheetRig rig(20000, 12500, 17000, row.current);
    ASSERT_NE(rig.sheet, nullptr);
    EXPECT_EQ(rig.sheet->startField()->text(), QStringLiteral("12.500"));
    EXPECT_EQ(rig.sheet->endField()->text(), QStringLiteral("17.000"));
    EXPECT_EQ(rig.sheet->useCurrentForStart()->isEnabled(), row.useStart) << row.current;
    EXPECT_EQ(rig.sheet->useCurrentForEnd()->isEnabled(), row.useEnd) << row.current;
    if (row.useStart) {
      rig.sheet->useCurrentForStart()->click();
      // The expected text comes from the same formatting the fields use, which gives 12500 ms as
      // 12.500.
      EXPECT_EQ(rig.sheet->startField()->text(), loopFieldSeconds(row.current));
    }
    rig.sheet->cancelButton()->click();
    ASSERT_TRUE(rig.finished());
    EXPECT_FALSE(rig.result.has_value());
  }
}

// The checks run only on "应用循环范围"; their messages stand under the fields.
TEST(LoopRangeSheet, ApplyChecksBothFieldsAndReturnsWholeMilliseconds) {
  struct Row {
    const char *a;
    const char *b;
    bool startError, endError;
    std::optional<LoopRangeResult> result;
  };
  // Spaces around a number are accepted, and an end equal to the duration of 20000 is allowed.
  // Exponents are read too: 1e1 is 10 s, while 10.0006 s is 10000.6 ms and rounds to 10001. A
  // start at the video's end is out of range, and an end equal to the start is not later. An
  // unreadable start marks the end as well, though 5 alone would be fine; with 5 and 4 only the
  // end is wrong.
  const Row rows[] = {
      {" 12.5 ", "20", false, false, LoopRangeResult{12500, 20000}},
      {"1e1", "10.0006", false, false, LoopRangeResult{10000, 10001}},
      {"20", "20", true, true, std::nullopt},
      {"abc", "5", true, true, std::nullopt},
      {"5", "4", false, true, std::nullopt},
  };
  for (const Row &row : rows) {
    // The dialog opens with a valid range, so any error comes from the texts set below.
    SheetRig rig(20000, 0, 5000, 0);
    ASSERT_NE(rig.sheet, nullptr);
    rig.sheet->startField()->setText(QString::fromUtf8(row.a));
    rig.sheet->endField()->setText(QString::fromUtf8(row.b));
    EXPECT_FALSE(rig.sheet->startError()->isVisible());  // not while typing
    rig.sheet->applyButton()->click();
    if (row.result) {
      ASSERT_TRUE(rig.finished()) << row.a;
      EXPECT_EQ(rig.result, row.result) << row.a;
      // The dialog has closed with its result, so there are no messages left to look at.
      continue;
    }
    // Gives a dialog that wrongly accepted the fields time to close, so that done still being
    // false means something.
    fixtures::pumpEvents(10);
    EXPECT_FALSE(rig.done) << row.a;
    EXPECT_EQ(rig.sheet->startError()->isVisible(), row.startError) << row.a;
    EXPECT_EQ(rig.sheet->endError()->isVisible(), row.endError) << row.a;
    if (row.startError) EXPECT_EQ(rig.sheet->startError()->text(), QStringLiteral("起点须在视频范围内"));
    if (row.endError) EXPECT_EQ(rig.sheet->endError()->text(), QStringLiteral("终点须晚于起点，且不超过视频结尾"));
    // Clearing needs no valid field.
    rig.sheet->clearButton()->click();
    ASSERT_TRUE(rig.finished());
    // Clearing closes the dialog with a value, which the caller can tell from the empty result of
    // a cancel.
    EXPECT_EQ(rig.result, LoopRangeSheet::kClear);
  }
}

namespace {

// Runs one question of the practice dialogs to its answer while the test clicks.
template <typename T>
struct Asked {
  // done and answer come before runner for the same reason as in SheetRig: the task starts while
  // runner is being initialised and may write to them at once.
  bool done = false;
  // T is often an optional itself. The outer level then says whether the question has ended, the
  // inner one what the dialog answered, which is why some tests dereference twice.
  std::optional<T> answer;
  QCoro::Task<void> runner;
  explicit Asked(QCoro::Task<T> question) : runner(run(std::move(question))) {}
  // The question is taken by value so that it lives in this coroutine's frame until its answer
  // arrives.
  QCoro::Task<void> run(QCoro::Task<T> question) {
    answer = co_await std::move(question);
    done = true;
  }
  bool finished() { return waitUntil([&] { return done; }); }
};

// Finds the first button with exactly this text in a dialog still open, or returns null. Texts
// such as 取消 occur in several dialogs, so a finished one must not be searched.
QAbstractButton *buttonOn(const Layer &layer, const QString &text) {
  for (KoModalRoute *route : layer.host->findChildren<KoModalRoute *>()) {
    if (route->isFinished()) continue;
    for (QAbstractButton *b : route->findChildren<QAbstractButton *>()) {
      if (b->text() == text) return b;
    }
  }
  return nullptr;
}

// Waits for the button, because a dialog may appear only after events have run. Returns false if
// it never comes, so callers assert on the result.
bool click(const Layer &layer, const QString &text) {
  QAbstractButton *b = nullptr;
  if (!waitUntil([&] { return (b = buttonOn(layer, text)) != nullptr; })) return false;
  b->click();
  return true;
}

}  // namespace

TEST(PracticeDialogs, SectionDialogAnswersWithTheTypedNameTheChosenSpeedAndTheAction) {
  struct Row {
    const char *what;
    bool isNew;
    std::optional<double> proposed;
    const char *chip;  // clicked speed chip, none: left as proposed
    bool tick;         // "用当前 A/B 覆盖本段"
    const char *button;  // none: Return in the name field
    SlotDialogResult::Action action;
    std::optional<double> speed;
  };
  // The chip 不指定 turns a proposed 0.75 into no speed at all. Deleting still carries the speed
  // shown, and Return in the name field must act like the save button in both forms of the dialog.
  const Row rows[] = {
      {"new at the proposed speed", true, 0.75, nullptr, false, "保存练习段", SlotDialogResult::Action::save, 0.75},
      {"new without a speed", true, 0.75, "不指定", false, "保存练习段", SlotDialogResult::Action::save, std::nullopt},
      {"existing, overwrite", false, std::nullopt, "0.5×", true, "保存", SlotDialogResult::Action::save, 0.5},
      {"existing, delete", false, 0.9, nullptr, false, "删除", SlotDialogResult::Action::remove, 0.9},
      {"cancel", true, std::nullopt, nullptr, false, "取消", SlotDialogResult::Action::cancel, std::nullopt},
      {"new, Return in the name", true, 0.75, nullptr, false, nullptr, SlotDialogResult::Action::save, 0.75},
      {"existing, Return in the name", false, 0.9, nullptr, false, nullptr, SlotDialogResult::Action::save, 0.9},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Layer layer;
    PracticeDialogs dialogs(layer.page);
    SlotDialogRequest request;
    request.isNew = row.isNew;
    request.proposedName = QStringLiteral("副歌");
    request.proposedSpeed = row.proposed;
    // A new section announces the current marks: A at 12000 and no B read 00:12 and a dash. An
    // existing one shows its stored marks instead, 1000 and 5000 as 00:01 and 00:05.
    request.captureAb = row.isNew;
    request.currentAMs = 12000;
    request.storedAMs = 1000;
    request.storedBMs = 5000;
    Asked<std::optional<SlotDialogResult>> asked(dialogs.editSlot(request));
    QLineEdit *name = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (name = layer.open<QLineEdit>(QStringLiteral("slot-name"))) != nullptr; }));
    EXPECT_EQ(name->text(), QStringLiteral("副歌"));
    if (row.isNew) {
      EXPECT_EQ(layer.open<QLabel>(QStringLiteral("slot-ab-line"))->text(), QStringLiteral("将保存 A 00:12 · B —"));
    } else {
      EXPECT_EQ(layer.open<QLabel>(QStringLiteral("slot-stored-line"))->text(), QStringLiteral("本段已存 A 00:01 – B 00:05"));
    }
    // The chip of the proposed speed is the selected one.
    const QString proposedLabel = row.proposed ? practiceSpeed(*row.proposed) : QStringLiteral("不指定");
    EXPECT_TRUE(buttonOn(layer, proposedLabel)->isChecked());
    // The spaces are there to show that the dialog hands the name on exactly as typed.
    name->setText(QStringLiteral("  难点 "));
    if (row.chip) ASSERT_TRUE(click(layer, QString::fromUtf8(row.chip)));
    if (row.tick) layer.open<QCheckBox>(QStringLiteral("slot-overwrite-ab"))->setChecked(true);
    if (row.button) {
      ASSERT_TRUE(click(layer, QString::fromUtf8(row.button)));
    } else {
      QTest::keyClick(name, Qt::Key_Return);
    }
    ASSERT_TRUE(waitUntil([&] { return asked.finished(); }));
    // Checks both levels: the question has ended and the dialog gave a result. Cancelling also
    // gives a result here, with the cancel action, and not an empty optional.
    ASSERT_TRUE(asked.answer && *asked.answer);
    const SlotDialogResult &result = **asked.answer;
    EXPECT_EQ(result.action, row.action);
    EXPECT_EQ(result.name, QStringLiteral("  难点 "));  // the state trims it
    EXPECT_EQ(result.speed, row.speed);
    // The box starts unticked, so rows that leave it alone expect false.
    EXPECT_EQ(result.overwriteAb, row.tick);
  }
}

TEST(PracticeDialogs, ConfirmationsRenameAndThePanelAnswerWithTheirChoice) {
  // One layer serves all the dialogs in turn, so each must be finished before the next is asked,
  // or a click could land on the earlier one.
  Layer layer;
  PracticeDialogs dialogs(layer.page);
  for (const auto &[button, answer] : {std::pair{"删除", true}, std::pair{"取消", false}}) {
    Asked<bool> asked(dialogs.confirmDeleteSlot(QStringLiteral("副歌")));
    ASSERT_TRUE(click(layer, QString::fromUtf8(button)));
    ASSERT_TRUE(asked.finished());
    EXPECT_EQ(*asked.answer, answer);
  }
  for (const auto &[button, answer] : {std::pair{"选择文件", true}, std::pair{"取消", false}}) {
    Asked<bool> asked(dialogs.askRelocateVideo(QStringLiteral("请选择同一段示范视频。")));
    ASSERT_TRUE(click(layer, QString::fromUtf8(button)));
    ASSERT_TRUE(asked.finished());
    EXPECT_EQ(*asked.answer, answer);
  }
  {
    Asked<std::optional<QString>> asked(dialogs.renameSlot(QStringLiteral("副歌")));
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = layer.open<QLineEdit>(QStringLiteral("slot-rename-field"))) != nullptr; }));
    EXPECT_EQ(field->text(), QStringLiteral("副歌"));
    field->setText(QStringLiteral("高潮"));
    ASSERT_TRUE(click(layer, QStringLiteral("确定")));
    ASSERT_TRUE(asked.finished());
    EXPECT_EQ(*asked.answer, std::optional<QString>(QStringLiteral("高潮")));
  }
  // The panel answers with a fixed word for each row, and the section's name is part of the edit
  // row's text. Cancelling gives no word at all.
  const std::pair<const char *, std::optional<QString>> rows[] = {
      {"编辑「副歌」", QStringLiteral("edit")}, {"重命名", QStringLiteral("rename")}, {"删除", QStringLiteral("delete")},
      {"取消", std::nullopt}};
  for (const auto &[row, word] : rows) {
    Asked<std::optional<QString>> asked(dialogs.slotActions(QStringLiteral("副歌")));
    ASSERT_TRUE(click(layer, QString::fromUtf8(row)));
    ASSERT_TRUE(asked.finished());
    EXPECT_EQ(*asked.answer, word) << row;
  }
}
