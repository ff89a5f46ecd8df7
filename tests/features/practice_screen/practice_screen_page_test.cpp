/*
 * Runs a complete practice page in a shown window, feeds it clicks, keys, resizes and player
 * ticks, and checks what its widgets show. PageRig builds the page on fake players, canned prompts
 * and hand-driven timers; a test opens a pack, waits for the "normal" body, acts, then reads the
 * page's child widgets or its state. Effects that arrive through the event loop are polled with
 * waitUntil, state tasks are run to their end with runTask, and countdowns and saves move only
 * when the rig's timers are advanced. Tests share nothing: each builds its own rig and library.
 */
#include <gtest/gtest.h>

#include "ui/widgets/ko_overlay.h"

#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

#include "features/playback/player_view.h"
#include "features/practice_screen/angles/angles_strip.h"
#include "features/practice_screen/annotations/annotations_button.h"
#include "features/practice_screen/beats/eight_count_strip.h"
#include "features/practice_screen/compare/practice_comparison_widgets.h"
#include "features/practice_screen/follow/follow_controls_row.h"
#include "features/practice_screen/follow/recording_countdown_overlay.h"
#include "features/practice_screen/ghost/ghost_toggle.h"
#include "features/practice_screen/ghost/ghost_layer.h"
#include "features/practice_screen/ghost/ghost_offset_bar.h"
#include "features/practice_screen/training/progress_marks_button.h"
#include "features/practice_screen/training/training_chip.h"
#include "features/practice_screen/transport/practice_bar.h"
#include "features/practice_screen/stage/practice_error_page.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/sections/practice_slots_strip.h"
#include "features/practice_screen/transport/practice_speed_control.h"
#include "features/practice_screen/stage/practice_stage.h"
#include "features/practice_screen/transport/practice_timeline.h"
#include "practice_screen_fixture.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/ko_mode_tab.h"
#include "ui/widgets/page_navigator.h"
#include "ui/widgets/video_frame_widget.h"

using fixtures::waitUntil;

namespace {

// The practice page on the rig's library, players and prompts, pushed on the
// rig's navigator and shown at the given size.
struct PageRig : fixtures::PracticeRig {
  // Guarded because the navigator deletes the page when it leaves: the pointer then turns null,
  // which a test can wait for, and the destructor below does not delete it twice.
  QPointer<PracticeScreen> page;

  // The page's last save ends before the library goes.
  ~PageRig() {
    // This body runs before the base rig's members are destroyed, so the page still has its
    // players, timers and library while it goes. Deleting null, after the page has already left,
    // does nothing.
    delete page.data();
    library.packs.waitForPendingWrites(std::chrono::seconds(10));
  }

  // Returns without waiting, so a caller can still see the page while it opens. Use open() when
  // the loaded page is needed.
  PracticeScreen *push(const DancePack &pack, QSize size = {1000, 800}, bool resume = false) {
    PracticeScreenDependencies deps = baseDependencies();
    page = new PracticeScreen(pack.id(), resume, std::move(deps));
    // Gives the page something beneath it, so that going back has a place to land; after the page
    // leaves, the depth is 1, not 0.
    if (library.navigator->depth() == 0) library.navigator->push(new QWidget);  // the home page
    library.navigator->push(page);
    library.host.resize(size);
    library.host.show();
    return page;
  }

  PracticeScreen *open(const DancePack &pack, QSize size = {1000, 800}) {
    push(pack, size);
    // An EXPECT, since the fatal ASSERT form cannot be used in a function that returns a value. On
    // a timeout the test is marked failed but carries on with a page that is not loaded.
    EXPECT_TRUE(waitUntil([&] { return page->bodyName() == QStringLiteral("normal"); }));
    return page;
  }

  void resize(QSize size) {
    library.host.resize(size);
    // Layout requests are posted events. Without this turn of the loop the sizes read after a
    // resize could still be the old ones.
    QCoreApplication::processEvents();
  }

  // The widget the reference player's picture is drawn on.
  QWidget *video() const { return page->stage()->referenceView()->contentWidget(); }
  // Needs a player to exist already, so call it only once the page has made one: front() on an
  // empty list is undefined.
  fixtures::FakePlayer &reference() { return *players.front(); }
};

}  // namespace

TEST(PracticeScreenPage, OpeningShowsProgressUnderThePlaceholderTitleThenThePack) {
  PageRig rig;
  const DancePack pack = rig.import(QStringLiteral("晨练"));
  rig.push(pack);
  // Read straight after the push, before waitUntil lets events run: the load has not finished, so
  // the title is still the placeholder and not the pack's name.
  EXPECT_EQ(rig.page->bodyName(), QStringLiteral("opening"));
  EXPECT_EQ(rig.page->titleLabel()->text(), QStringLiteral("练习"));
  ASSERT_TRUE(waitUntil([&] { return rig.page->bodyName() == QStringLiteral("normal"); }));
  EXPECT_EQ(rig.page->titleLabel()->text(), QStringLiteral("晨练"));
  EXPECT_TRUE(rig.page->controlsPanel()->isVisible());
  EXPECT_FALSE(rig.page->showChromeButton()->isVisible());
}

// Slowed playback keeps its pitch here (the settings page says so): the bar's hint makes
// no claim about it.
TEST(PracticeScreenPage, BarHintNamesTheKeysAndSaysNothingOfPitch) {
  PageRig rig;
  rig.open(rig.import());
  auto *hint = rig.page->findChild<QLabel *>(QStringLiteral("practice-hint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), QStringLiteral("空格播放/暂停 · 逐帧见进阶"));
  EXPECT_FALSE(hint->text().contains(QStringLiteral("变调")));
}

TEST(PracticeScreenPage, ModeTabsStandInTheHeaderFrom700AndInAStripBelow) {
  PageRig rig;
  rig.open(rig.import());
  // 699 and 700 stand on either side of the switch. Ending on 520 after 1280 also checks the way
  // back, from tabs in the header to tabs in the strip.
  const std::pair<int, bool> cases[] = {{699, false}, {700, true}, {1280, true}, {520, false}};
  for (const auto &[width, inHeader] : cases) {
    rig.resize({width, 800});
    EXPECT_EQ(rig.page->modeTabsInHeader(), inHeader) << width;
    EXPECT_EQ(rig.page->modeStrip()->isVisible(), !inHeader) << width;
    if (!inHeader) EXPECT_EQ(rig.page->modeStrip()->height(), kPracticeMetrics.modeStripHeight);
    const QList<KoModeTab *> tabs = rig.page->modeTabs();
    // Fatal, because the lines below index into the list. The tabs are asked for anew at every
    // width, as the switch between header and strip may replace them.
    ASSERT_EQ(tabs.size(), 3) << width;
    EXPECT_TRUE(tabs[0]->isVisibleTo(rig.page)) << width;
    EXPECT_TRUE(tabs[0]->isSelectedTab());
  }
}

TEST(PracticeScreenPage, ControlsPanelIsLimitedTo44PercentOfAWideBodyAnd48Otherwise) {
  PageRig rig;
  rig.open(rig.import());
  // One pixel apart: 1100 is the first width that counts as wide, and 1099 still gets the larger
  // share.
  const std::pair<int, double> cases[] = {{1099, 0.48}, {1100, 0.44}};
  for (const auto &[width, share] : cases) {
    rig.resize({width, 900});
    // The body is reached by its nesting, two parents above the panel. The width check that
    // follows stops the test if that nesting changes and another widget is found.
    QWidget *body = rig.page->controlsPanel()->parentWidget()->parentWidget();
    ASSERT_EQ(body->width(), width);
    // The product is cut, not rounded: a body 790 high gives 347 at 0.44 (from 347.6) and 379 at
    // 0.48 (from 379.2). The page must cut the same way for the equality checks to hold.
    const int limit = int(body->height() * share);
    EXPECT_EQ(rig.page->controlsPanelMaxHeight(), limit) << width;
    EXPECT_EQ(rig.page->controlsPanel()->maximumHeight(), limit) << width;
    EXPECT_LE(rig.page->controlsPanel()->height(), limit) << width;
    // The stage takes what is left above the panel.
    EXPECT_GE(rig.page->stage()->height(), body->height() - limit - 1) << width;
  }
}

// Back from a narrow window the mode strip goes and the body grows after the page's
// own resize: the limit follows the body, not the height it had with the strip.
TEST(PracticeScreenPage, ControlsPanelLimitFollowsTheBodyBackFromANarrowWindow) {
  PageRig rig;
  rig.open(rig.import(), {1280, 720});
  // Fetched once and kept: the same body widget is resized throughout, so its height can be read
  // again at any time.
  QWidget *body = rig.page->controlsPanel()->parentWidget()->parentWidget();
  rig.resize({660, 720});
  rig.resize({1280, 720});
  ASSERT_FALSE(rig.page->modeStrip()->isVisible());
  // The body's height is read again on every poll, so the limit is compared with the height of
  // that moment. A height saved before the wait could be the one from before the strip went.
  EXPECT_TRUE(waitUntil([&] { return rig.page->controlsPanel()->maximumHeight() == int(body->height() * 0.44); }))
      << rig.page->controlsPanel()->maximumHeight() << " for a body of " << body->height();
}

TEST(PracticeScreenPage, StageTapHidesTheControlsAndEitherWayBringsThemBack) {
  PageRig rig;
  rig.open(rig.import());
  QWidget *taps = rig.page->stage()->tapArea();
  QTest::mouseClick(taps, Qt::LeftButton, {}, QPoint(50, 50));
  // A single tap acts late, because it first has to be told apart from a double tap, so its effect
  // is waited for. Clicking the button below acts at once and is checked without a wait.
  ASSERT_TRUE(waitUntil([&] { return rig.page->state()->chromeHidden(); }));
  EXPECT_FALSE(rig.page->controlsPanel()->isVisible());
  EXPECT_TRUE(rig.page->showChromeButton()->isVisible());
  rig.page->showChromeButton()->click();
  EXPECT_TRUE(rig.page->controlsPanel()->isVisible());

  QTest::mouseClick(taps, Qt::LeftButton, {}, QPoint(50, 50));
  // This wait also keeps the two taps apart: a second click sent right after the first could count
  // as a double tap and go fullscreen.
  ASSERT_TRUE(waitUntil([&] { return rig.page->state()->chromeHidden(); }));
  QTest::mouseClick(taps, Qt::LeftButton, {}, QPoint(50, 50));
  ASSERT_TRUE(waitUntil([&] { return !rig.page->state()->chromeHidden(); }));
  EXPECT_TRUE(rig.page->controlsPanel()->isVisible());
}

// A double tap goes fullscreen without the single tap's toggle; the back action
// (Escape) leaves fullscreen, not the page.
TEST(PracticeScreenPage, DoubleTapGoesFullscreenAndBackLeavesOnlyFullscreen) {
  PageRig rig;
  rig.open(rig.import());
  QWidget *taps = rig.page->stage()->tapArea();
  QTest::mouseDClick(taps, Qt::LeftButton, {}, QPoint(50, 50));
  // No wait here: unlike the single tap, the double tap must take effect before mouseDClick
  // returns.
  ASSERT_EQ(rig.page->bodyName(), QStringLiteral("fullscreen"));
  EXPECT_FALSE(rig.page->header()->isVisible());
  EXPECT_FALSE(rig.page->controlsPanel()->isVisible());
  EXPECT_TRUE(rig.page->fullscreenRow()->isVisible());
  EXPECT_TRUE(rig.page->stage()->isFullscreen());
  EXPECT_EQ(rig.page->stage()->fullscreenToggle()->text(), QStringLiteral("退出全屏"));
  // The window itself goes fullscreen on its screen, and back.
  EXPECT_TRUE(rig.library.host.windowState() & Qt::WindowFullScreen);
  // The pending single tap of the double click must not switch the controls afterwards.
  fixtures::pumpEvents(QApplication::doubleClickInterval() + 100);
  EXPECT_EQ(rig.page->bodyName(), QStringLiteral("fullscreen"));

  QTest::keyClick(rig.page, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return rig.page->bodyName() == QStringLiteral("normal"); }));
  EXPECT_TRUE(rig.page->header()->isVisible());
  EXPECT_TRUE(rig.page->controlsPanel()->isVisible());
  EXPECT_FALSE(rig.page->fullscreenRow()->isVisible());
  EXPECT_FALSE(rig.library.host.windowState() & Qt::WindowFullScreen);
  // Leaving fullscreen must use up the key press. If it also reached the navigator, a pop would be
  // counted and the page would no longer be on top.
  EXPECT_EQ(rig.pops, 0);
  EXPECT_EQ(rig.library.navigator->top(), rig.page);
}

// Back (Escape, the mouse's back button, the header's arrow) goes to the topmost panel or
// dialog: after a nested dialog closes it closes the panel beneath, a panel that refuses
// (a failed save waiting for its retry) keeps the page too, and only with nothing open
// does the page leave.
TEST(PracticeScreenPage, BackGoesToTheTopmostPanelOrDialogAndLeavesOnlyWithNoneOpen) {
  // The ways a back can arrive, which differ in the widget that gets the event first. All of them
  // must end in the same order of closing.
  enum class Back { escapeToFocus, escapeToPage, mouseBackOnPanel, mouseBackOnPage, mouseBackOnVideo, headerArrow };
  const std::pair<const char *, Back> cases[] = {
      {"escape to the focused widget", Back::escapeToFocus}, {"escape to the page", Back::escapeToPage},
      {"mouse back on the panel", Back::mouseBackOnPanel},   {"mouse back on the page", Back::mouseBackOnPage},
      {"mouse back on the video", Back::mouseBackOnVideo},   {"the header's arrow", Back::headerArrow},
  };
  for (const auto &[name, back] : cases) {
    SCOPED_TRACE(name);
    // A new rig for each way, since the last step of a round makes the page leave.
    PageRig rig;
    rig.open(rig.import());
    rig.library.host.activateWindow();
    PageNavigator *navigator = rig.library.navigator;
    QPointer<KoModalRoute> panel;
    QPointer<QLineEdit> field;
    // The guard reads this by reference, so changing it alters the answer of a panel that is
    // already open.
    bool mayClose = true;
    // Opens a panel over the page and records its route and text field. The builder has run by the
    // time this returns, which is why the test can check the panel without waiting. Calling it
    // again points both at the new panel.
    auto openPanel = [&] {
      return showKoPanelValue(rig.page, [&](KoModalRoute *route) -> QWidget * {
        panel = route;
        route->setPopGuard([&] { return mayClose; });
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        field = new QLineEdit(content);
        column->addWidget(field);
        return content;
      });
    };
    auto pressBack = [&] {
      switch (back) {
        case Back::escapeToFocus: {
          QWidget *focus = QApplication::focusWidget();
          // With no focused widget, as when the window could not be activated, the key goes to the
          // page instead of to a null pointer.
          QTest::keyClick(focus ? focus : rig.page.data(), Qt::Key_Escape);
          break;
        }
        case Back::escapeToPage: QTest::keyClick(rig.page, Qt::Key_Escape); break;
        case Back::mouseBackOnPanel:
          // Once the panel is closed there is no field left to press, so the last back of the
          // round goes to the page. Both tests are needed: a closed route may be deleted already,
          // or finished but still alive.
          if (panel && !panel->isFinished()) {
            QTest::mousePress(field, Qt::BackButton);
          } else {
            QTest::mousePress(rig.page, Qt::BackButton);
          }
          break;
        case Back::mouseBackOnPage: QTest::mousePress(rig.page, Qt::BackButton); break;
        case Back::mouseBackOnVideo: QTest::mousePress(rig.page->stage()->tapArea(), Qt::BackButton); break;
        case Back::headerArrow: rig.page->findChild<QToolButton *>(QStringLiteral("practice-back"))->click(); break;
      }
      // Lets the closing run its course before the caller looks at the panel or presses again; a
      // second press sent too early could meet a panel that is still on its way out.
      fixtures::ManualTimers::settle();
    };

    // A panel with a dialog over it (an editor, a delete question), and the dialog's cancel.
    auto shownPanel = openPanel();
    ASSERT_TRUE(panel);
    QPointer<KoModalRoute> dialog;
    auto shownDialog = showKoModal(rig.page, [&](KoModalRoute *route) -> QWidget * {
      dialog = route;
      return new QPushButton(QStringLiteral("取消"));
    });
    ASSERT_TRUE(dialog);
    // Closes the dialog by its own route, not by a back, so the first back pressed below finds
    // only the panel. A dialog that had left itself behind as the topmost would swallow that back.
    dialog->close(QVariant(false));
    fixtures::ManualTimers::settle();
    ASSERT_FALSE(panel->isFinished());

    pressBack();
    // Null means the route has been deleted, finished means it is closed but not yet deleted;
    // either counts as closed.
    EXPECT_TRUE(!panel || panel->isFinished());
    EXPECT_EQ(navigator->top(), rig.page.data());
    EXPECT_FALSE(rig.library.overlayOpen());

    // A panel that refuses to close keeps the page as well.
    auto guardedPanel = openPanel();
    mayClose = false;
    // Pressed twice, so that a refusal is shown to last: the second back must not get past the
    // panel to the page.
    pressBack();
    pressBack();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isFinished());
    EXPECT_EQ(navigator->top(), rig.page.data());
    mayClose = true;
    pressBack();
    EXPECT_TRUE(!panel || panel->isFinished());
    EXPECT_EQ(navigator->top(), rig.page.data());

    // With nothing open, back leaves the page.
    pressBack();
    // The page may leave after the press has settled, so this is polled. A deleted page gives a
    // null pointer here, which also differs from the navigator's top.
    EXPECT_TRUE(waitUntil([&] { return navigator->top() != rig.page.data(); }));
  }
}

// Ticks, progress saves and repository notifications redraw the bar, never the
// picture; the mirror reaches the same picture widget.
TEST(PracticeScreenPage, VideoViewOutlivesTicksRepositoryWritesAndTheMirror) {
  PageRig rig;
  const DancePack pack = rig.import();
  rig.open(pack);
  // Held by a guarded pointer: if the picture were rebuilt, this would turn null or differ from
  // video(), even if the new widget looked the same.
  QPointer<QWidget> picture = rig.video();
  ASSERT_NE(picture, nullptr);
  // 75 ticks, from 0 to 2960 ms in steps of 40.
  for (int ms = 0; ms < 3000; ms += 40) rig.tick(ms, true);
  rig.timers->advance(std::chrono::seconds(2));  // the progress save
  fixtures::runTask(rig.library.packs.upsert(rig.stored(pack.id())));
  // Repeats the last position after the save and the write, to show that the bar is still being
  // updated. 2960 ms reads 00:02 because the label cuts to whole seconds.
  rig.tick(2960, true);
  EXPECT_EQ(rig.video(), picture.data());
  EXPECT_EQ(rig.page->practiceBar()->timeline()->positionLabel()->text(), QStringLiteral("00:02"));

  rig.page->practiceBar()->mirrorButton()->click();
  ASSERT_TRUE(waitUntil([&] { return rig.page->state()->session().mirrored(); }));
  EXPECT_EQ(rig.video(), picture.data());
  auto *frames = qobject_cast<VideoFrameWidget *>(picture.data());
  ASSERT_NE(frames, nullptr);
  EXPECT_TRUE(frames->mirrored());
  EXPECT_EQ(rig.page->practiceBar()->mirrorButton()->text(), QStringLiteral("镜面开"));

  // A mode switch moves the reference view into its half of the stage.
  fixtures::runTask(rig.page->state()->setMode(PracticeMode::compare));
  EXPECT_EQ(rig.video(), picture.data());
  EXPECT_TRUE(rig.page->findChild<QWidget *>(QStringLiteral("practice-stage-compare-left"))->isAncestorOf(rig.page->stage()->referenceView()));
  EXPECT_TRUE(rig.page->stage()->compareSlot()->isVisible());
  // The size is tested first so that a poll that meets a shorter list does not index past its end.
  ASSERT_TRUE(waitUntil([&] { return rig.page->modeTabs().size() == 3 && rig.page->modeTabs()[1]->isSelectedTab(); }));
  fixtures::runTask(rig.page->state()->setMode(PracticeMode::solo));
  EXPECT_EQ(rig.video(), picture.data());
  EXPECT_TRUE(rig.page->findChild<QWidget *>(QStringLiteral("practice-stage-solo"))->isAncestorOf(rig.page->stage()->referenceView()));
}

// Keys reach the state whichever widget has the focus, except a text field's.
TEST(PracticeScreenPage, SpaceTogglesPlaybackUnlessATextFieldHasTheFocus) {
  PageRig rig;
  rig.open(rig.import());
  auto *field = new QLineEdit(rig.page);
  field->show();

  // Keys come to the window, as the platform delivers them, and go on to the focus.
  QWindow *window = rig.page->window()->windowHandle();
  // A widget has a window handle only once its native window exists; the rig has shown the host by
  // now.
  ASSERT_NE(window, nullptr);
  field->setFocus();
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_EQ(field->text(), QStringLiteral(" "));
  EXPECT_FALSE(rig.log->contains(QStringLiteral("play")));

  // A focused button normally takes space as a click, so this is where the page's shortcut and the
  // widget compete. The mirror's state shows afterwards which one got the key.
  rig.page->practiceBar()->mirrorButton()->setFocus();
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return rig.log->contains(QStringLiteral("play")); }));
  // The focused button did not take the space as a click.
  EXPECT_FALSE(rig.page->state()->session().mirrored());

  // A dialog open over the page keeps the key: the page does not act on it.
  rig.log->clear();
  auto *route = new KoModalRoute(KoOverlayHost::layerFor(rig.page), KoModalRoute::Options{});
  route->show();
  QCoreApplication::processEvents();
  QTest::keyClick(window, Qt::Key_Space);
  QTest::keyClick(window, Qt::Key_Period);
  // That nothing happens cannot be waited for, so late effects get 50 ms to show up before the log
  // is checked.
  fixtures::pumpEvents(50);
  EXPECT_TRUE(rig.log->isEmpty()) << rig.log->join(QStringLiteral(", ")).toStdString();
  delete route;
}

TEST(PracticeScreenPage, LoopRangeShowsTheMarksAndTheLoopScrubber) {
  PageRig rig;
  rig.open(rig.import());
  PracticeTimeline *timeline = rig.page->practiceBar()->timeline();
  EXPECT_TRUE(timeline->marks()->markXs().isEmpty());
  EXPECT_FALSE(timeline->loopRow()->isVisible());
  EXPECT_FALSE(rig.page->practiceBar()->statusLine()->isVisible());

  // The marks are set at the player's current position, so each one needs its tick first.
  rig.tick(15000);
  fixtures::runTask(rig.page->state()->markA());
  EXPECT_EQ(rig.page->practiceBar()->statusLine()->text(), QStringLiteral("已设 A 00:15"));
  rig.tick(30000);
  fixtures::runTask(rig.page->state()->markB());
  ASSERT_TRUE(rig.page->state()->activeLoopRange().has_value());
  const QList<double> xs = timeline->marks()->markXs();
  ASSERT_EQ(xs.size(), 2);
  const double w = timeline->marks()->width();
  // 15 s is a quarter of the rig's video and 30 s is half of it. Each mark starts half a pixel
  // left of its exact place: on a track 800 wide, at 199.5 and 399.5.
  EXPECT_DOUBLE_EQ(xs[0], 0.25 * w - 0.5);
  EXPECT_DOUBLE_EQ(xs[1], 0.5 * w - 0.5);
  EXPECT_TRUE(timeline->loopRow()->isVisible());
  EXPECT_EQ(timeline->loopLabel()->text(), QStringLiteral("循环内"));
  EXPECT_EQ(rig.page->practiceBar()->loopRangeLabel()->text(), QStringLiteral("00:15 — 00:30"));
  EXPECT_TRUE(rig.page->practiceBar()->loopSwitch()->isChecked());
}

TEST(PracticeScreenPage, ErrorPageOffersRetryChoosingAgainAndTheWayBack) {
  PageRig rig;
  const DancePack pack = rig.import();
  // Must happen before the push, as the page looks for the video while opening. The prompt's
  // answer of false then leaves it with no replacement, which leads to the error body.
  QFile::remove(pack.videoPath());
  rig.prompts.relocate = {false};
  rig.push(pack);
  ASSERT_TRUE(waitUntil([&] { return rig.page->bodyName() == QStringLiteral("error"); }));
  PracticeErrorPage *error = rig.page->errorPage();
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->message()->text(), QStringLiteral("尚未选择可用视频，请重新选择或稍后重试"));
  EXPECT_TRUE(error->retryButton()->isEnabled());
  EXPECT_TRUE(error->chooseButton()->isVisible());

  error->backButton()->click();
  // Waits for the page to be deleted, not only popped. The button belongs to that page, so neither
  // it nor the error page may be used after this.
  ASSERT_TRUE(waitUntil([&] { return rig.page.isNull(); }));
  EXPECT_EQ(rig.library.navigator->depth(), 1);
}

TEST(PracticeScreenPage, SectionChipsFollowThePackAndTheCurrentSection) {
  PageRig rig;
  DancePack::Changes changes;
  changes.practiceSlots = QList<PracticeSlot>{PracticeSlot(QStringLiteral("slot_1"), QStringLiteral("整段")),
                                              PracticeSlot(QStringLiteral("slot_2"), QStringLiteral("副歌"), 4000, 9000, 0.75)};
  // Sets which chip is checked when the page opens. It has to be stored before open(), since the
  // page takes its starting section from the pack.
  changes.lastSlotId = QStringLiteral("slot_1");
  const DancePack pack = rig.store(rig.import(), changes);
  rig.open(pack);
  PracticeSlotsStrip *strip = rig.page->slotsStrip();
  ASSERT_EQ(strip->chips().size(), 2);
  EXPECT_EQ(strip->chips()[1]->text(), QStringLiteral("副歌 0.75×"));
  EXPECT_TRUE(strip->chips()[0]->isChecked());
  EXPECT_TRUE(strip->manageButton()->isVisible());

  strip->chips()[1]->click();
  ASSERT_TRUE(waitUntil([&] { return rig.page->state()->session().slotId() == QStringLiteral("slot_2"); }));
  // The chips are counted and fetched again after the change, because a strip rebuilt for the new
  // section would leave older chip pointers dangling.
  ASSERT_EQ(strip->chips().size(), 2);
  EXPECT_FALSE(strip->chips()[0]->isChecked());
  EXPECT_TRUE(strip->chips()[1]->isChecked());
  // Choosing a section also applies its stored speed: 0.75 becomes 75 percent.
  EXPECT_EQ(rig.page->practiceBar()->speedControl()->percent(), 75);
}

TEST(PracticeScreenPage, SectionChipsShowTheStoredSpeedAfterEverySave) {
  PageRig rig;
  DancePack::Changes changes;
  changes.practiceSlots = QList<PracticeSlot>{PracticeSlot(QStringLiteral("slot_1"), QStringLiteral("整段"), 0, 9000, 0.5)};
  changes.lastSlotId = QStringLiteral("slot_1");
  const DancePack pack = rig.store(rig.import(), changes);
  rig.open(pack);
  PracticeSlotsStrip *strip = rig.page->slotsStrip();
  ASSERT_EQ(strip->chips().size(), 1);
  EXPECT_EQ(strip->chips()[0]->text(), QStringLiteral("整段 0.5×"));
  // Set by hand inside the section: the progress save stores it, the chip follows.
  fixtures::runTask(rig.page->state()->setSpeed(0.45));
  // Changing the speed does not by itself prove anything was stored, so the save is run here to
  // its end and the pack is then read back from the library.
  fixtures::runTask(rig.page->state()->persistProgress(true));
  EXPECT_EQ(rig.stored(pack.id()).practiceSlots()[0].speed(), 0.45);
  // The chip follows the library's notification, which may come after the save has finished.
  EXPECT_TRUE(waitUntil([&] { return strip->chips()[0]->text() == QStringLiteral("整段 0.45×"); }));
}

TEST(PracticeScreenPage, PreparationCountdownShowsOnTheButtonAndTheStageAndCancels) {
  PageRig rig;
  rig.open(rig.import());
  PracticeScreenState *state = rig.page->state();
  fixtures::runTask(state->choosePreparationSeconds(5));
  PracticeBar *bar = rig.page->practiceBar();
  EXPECT_EQ(bar->preparationButton()->text(), QStringLiteral("开始前：准备 5 秒（非数拍）"));
  // Each menu item carries its seconds as data, so this checks both sides: the item for 5 is
  // checked and the others are not.
  for (QAction *item : bar->preparationMenu()->actions()) EXPECT_EQ(item->isChecked(), item->data().toInt() == 5);

  rig.log->clear();
  bar->playButton()->click();
  ASSERT_TRUE(waitUntil([&] { return state->preparationRemaining() == 5; }));
  EXPECT_EQ(bar->playButton()->text(), QStringLiteral("取消准备（5）"));
  EXPECT_TRUE(rig.page->stage()->countdown()->isVisible());
  EXPECT_EQ(rig.page->stage()->countdownNumber()->text(), QStringLiteral("5"));
  // One second on the rig's own timers, with no real waiting: the count goes from exactly 5 to 4.
  rig.timers->advance(std::chrono::seconds(1));
  EXPECT_EQ(rig.page->stage()->countdownNumber()->text(), QStringLiteral("4"));
  EXPECT_EQ(bar->playButton()->text(), QStringLiteral("取消准备（4）"));

  bar->playButton()->click();
  ASSERT_TRUE(waitUntil([&] { return state->preparationRemaining() == 0; }));
  EXPECT_FALSE(rig.page->stage()->countdown()->isVisible());
  EXPECT_EQ(bar->playButton()->text(), QStringLiteral("播放"));
  // Four seconds were left at the cancel. Going six further would bring any countdown that was
  // still running to its end, and "play" would be in the log.
  rig.timers->advance(std::chrono::seconds(6));
  EXPECT_FALSE(rig.log->contains(QStringLiteral("play")));
}

TEST(PracticeScreenPage, AVideoWithoutDurationKeepsTheTimelineAtItsStartWithoutMarks) {
  PageRig rig;
  // Set before opening, since the page learns the duration when it loads the video.
  rig.duration = std::chrono::milliseconds(0);
  rig.open(rig.import());
  // Mark A is set on purpose: with a duration of 0 its position has no share of the track to stand
  // at, so the timeline must draw no mark instead of dividing by zero.
  fixtures::runTask(rig.page->state()->markA());
  PracticeTimeline *timeline = rig.page->practiceBar()->timeline();
  EXPECT_EQ(timeline->slider()->value(), 0);
  EXPECT_EQ(timeline->slider()->maximum(), 0);
  EXPECT_TRUE(timeline->marks()->markXs().isEmpty());
  EXPECT_EQ(timeline->durationLabel()->text(), QStringLiteral("00:00"));
}

namespace {

// Whether `widget` is an item of its parent's layout or of a layout nested in it.
bool laidOutInParent(const QWidget *widget) {
  // A std::function, captured by reference, so that the lambda can call itself for nested layouts.
  const std::function<bool(const QLayout *)> holds = [&](const QLayout *layout) {
    // A null layout ends the loop at once and gives false. That covers a parent without a layout
    // as well as items that hold a widget or a spacer, whose layout() is null.
    for (int i = 0; layout && i < layout->count(); ++i) {
      QLayoutItem *item = layout->itemAt(i);
      // For a widget in a row inside a column, the column's item has no widget of its own, so the
      // match is found one level down.
      if (item->widget() == widget || holds(item->layout())) return true;
    }
    return false;
  };
  // Only the direct parent's layout is searched; a widget placed by hand inside a laid-out
  // container gives false.
  return widget->parentWidget() && holds(widget->parentWidget()->layout());
}

// Finds the T widgets at any depth below the page, subclasses included. Returning them as QWidget
// pointers gives every instance the same signature, so that they fit in one table of function
// pointers.
template <typename T>
QList<QWidget *> allOf(const QWidget *page) {
  QList<QWidget *> found;
  for (T *widget : page->findChildren<T *>()) found << widget;
  return found;
}

}  // namespace

// Each feature's control, found by its type: made once, laid out in the controls panel
// (or standing on the stage), and shown in the modes it belongs to.
TEST(PracticeScreenPage, EveryFeatureControlIsMadeOnceAndStandsInItsPlace) {
  enum class Place { panel, stage };
  // One row of the table: how to find the control, where it must stand, and whether it is visible
  // in solo and in compare mode on a freshly opened page.
  struct Control {
    const char *what;
    QList<QWidget *> (*find)(const QWidget *);
    Place place;
    bool shownSolo;
    bool shownCompare;
  };
  const Control controls[] = {
      {"training chip", allOf<TrainingChip>, Place::panel, true, true},
      {"progress marks button", allOf<ProgressMarksButton>, Place::panel, true, true},
      {"annotations button", allOf<AnnotationsButton>, Place::panel, true, true},
      {"angles strip", allOf<AnglesStrip>, Place::panel, true, true},
      {"beats row", allOf<PracticeBeatsRow>, Place::panel, true, true},
      {"ghost toggle", allOf<GhostToggle>, Place::panel, true, true},
      {"ghost offset bar", allOf<GhostOffsetBar>, Place::panel, false, false},
      {"compare offset bar", allOf<CompareBar>, Place::panel, false, true},
      {"follow controls", allOf<FollowControlsRow>, Place::panel, false, false},
      {"count badge", allOf<CountBadge>, Place::stage, false, false},
      {"compare side", allOf<CompareSide>, Place::stage, false, true},
      {"ghost layer", allOf<GhostLayer>, Place::stage, false, false},
      {"recording overlay", allOf<RecordingCountdownOverlay>, Place::stage, false, false},
  };
  PageRig rig;
  PracticeScreen *page = rig.open(rig.import());
  auto *advanced = page->findChild<QWidget *>(QStringLiteral("practice-advanced-toggle"));
  ASSERT_NE(advanced, nullptr);
  // isVisible() is false for a widget inside a hidden parent, so the advanced part is opened
  // before any visibility is read.
  QTest::mouseClick(advanced, Qt::LeftButton);

  for (const Control &control : controls) {
    SCOPED_TRACE(control.what);
    const QList<QWidget *> found = control.find(page);
    // Catches both a control that was never made and one made twice, and makes front() below
    // valid.
    ASSERT_EQ(found.size(), 1);
    QWidget *widget = found.front();
    if (control.place == Place::panel) {
      EXPECT_TRUE(page->controlsPanel()->isAncestorOf(widget));
      // Being inside the panel is not enough: a child that was never added to a layout would pass
      // the check above, yet lie unplaced over its siblings.
      EXPECT_TRUE(laidOutInParent(widget));
    } else {
      EXPECT_TRUE(page->stage()->isAncestorOf(widget));
    }
    EXPECT_EQ(widget->isVisible(), control.shownSolo);
  }

  fixtures::runTask(page->state()->setMode(PracticeMode::compare));
  for (const Control &control : controls) {
    SCOPED_TRACE(control.what);
    // The control is looked up again after the mode switch, so the check does not depend on the
    // widget found in solo mode still being alive.
    EXPECT_EQ(control.find(page).front()->isVisible(), control.shownCompare);
  }
}
