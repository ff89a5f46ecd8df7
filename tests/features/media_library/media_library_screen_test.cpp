/*
 * Drives a real library screen inside a host window and checks what a user would see: which body
 * shows, how the grid lays out, and what opening, renaming, relocating and deleting a pack do to
 * the cards, the stores and the files. Tests build a HomeRig, open the screen, and change packs
 * through the rig's stores or through clicks on cards and overlays. Results arrive through the
 * event loop, so a store task is run to its end with runTask, and anything the screen does by
 * itself is awaited with waitUntil before it is asserted. The later tests write a whole index to
 * disk before loading it, to check which cards are built, when covers are decoded and what each
 * paint shows.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include "core/json/json.h"
#include "core/records/practice_take.h"
#include "core/state_error.h"
#include "features/media_library/cover_image_loader.h"
#include "features/media_library/library_screen_fixture.h"
#include "features/media_library/media_library_screen.h"
#include "features/media_library/pack_tile.h"
#include "ui/widgets/ko_label.h"
#include "ui/widgets/ko_notice.h"

using fixtures::waitUntil;

namespace {

struct HomeRig : fixtures::LibraryRig {
  MediaLibraryScreen *screen = nullptr;
  // One entry per attempt to open practice: the pack id and whether to resume. The entry is added
  // before a set failure is thrown, so failed attempts count too.
  QList<std::pair<QString, bool>> practiceOpened;
  std::exception_ptr practiceFailure;  // thrown by the practice page when set

  // Builds the screen on the rig's stores and pushes it onto the navigator. The packs need not be
  // loaded yet, and most tests load them afterwards. The practice callback captures `this`, so the
  // rig must stay in place for as long as the screen can open a pack.
  MediaLibraryScreen *open() {
    MediaLibraryDeps deps;
    deps.packs = &packs;
    deps.takes = &takes;
    deps.picker = picker;
    deps.pages.practice = [this](QString id, bool resume) {
      practiceOpened.append({id, resume});
      if (practiceFailure) std::rethrow_exception(practiceFailure);
      auto *page = new QWidget;
      page->setObjectName(QStringLiteral("practice-page"));
      return page;
    };
    screen = new MediaLibraryScreen(std::move(deps));
    navigator->push(screen);
    host.show();
    return screen;
  }

  // Searches just the cards that exist now. In a long grid null can mean that the pack's row is
  // scrolled away, not that the pack is gone. Look a card up again after a change or a scroll,
  // because the screen may have dropped the old one.
  PackTile *tile(const QString &id) const {
    for (PackTile *t : screen->tiles()) {
      if (t->pack().id() == id) return t;
    }
    return nullptr;
  }

  // The take's video is a source file named after its id, so ids must differ within one rig. The
  // reference path is plain text with no file made for it, and all takes share one creation time.
  void saveTake(const QString &id, const QString &packId) {
    const QString video = sourceVideo(id + QStringLiteral(".mp4"));
    PracticeTake::Fields f;
    f.id = id;
    f.packId = packId;
    f.videoPath = video;
    f.referencePath = QStringLiteral("/reference.mp4");
    f.createdAt = *LocalDateTime::fromFields(2026, 5, 1, 10, 0, 0);
    f.referenceEndMs = 1000;
    fixtures::runTask(takes.save(PracticeTake(f)));
  }

  // Opens the card's management panel and picks a row.
  void manage(const QString &id, const QString &row) {
    PackTile *card = tile(id);
    // A failed ASSERT leaves this helper but not the test that called it, which runs on with the
    // failure recorded.
    ASSERT_NE(card, nullptr);
    card->manageButton()->click();
    ASSERT_TRUE(clickOverlay(row)) << row.toStdString();
  }
};

}  // namespace

TEST(MediaLibraryScreen, ProgressUntilLoadedThenTheEmptyStateNeverAnEmptyGrid) {
  HomeRig rig;
  rig.open();
  // Before the load the screen can't know whether there are packs, so it must show progress and
  // not claim that the library is empty.
  EXPECT_EQ(rig.screen->bodyName(), QStringLiteral("loading"));
  fixtures::runTask(rig.packs.load());
  EXPECT_EQ(rig.screen->bodyName(), QStringLiteral("empty"));

  const DancePack first = rig.import(QStringLiteral("一"));
  const DancePack second = rig.import(QStringLiteral("二"));
  ASSERT_EQ(rig.screen->bodyName(), QStringLiteral("packs"));
  ASSERT_EQ(rig.screen->tiles().size(), 2);
  EXPECT_EQ(rig.screen->tiles()[0]->pack().id(), second.id());  // newest first
  EXPECT_EQ(rig.screen->tiles()[1]->pack().id(), first.id());

  // The deletions go straight to the store, so the return to the empty state shows that the screen
  // follows store changes it did not start itself.
  fixtures::runTask(rig.packs.deletePack(first.id()));
  fixtures::runTask(rig.packs.deletePack(second.id()));
  EXPECT_EQ(rig.screen->bodyName(), QStringLiteral("empty"));
  EXPECT_TRUE(rig.screen->tiles().isEmpty());
}

TEST(MediaLibraryScreen, ColumnsFollowThePageWidth) {
  HomeRig rig;
  rig.open();
  fixtures::runTask(rig.packs.load());
  for (int i = 0; i < 4; ++i) rig.import(QStringLiteral("v%1").arg(i));
  // 599 and 600 pin the exact step from one column to two. The step to three is just bracketed: it
  // lies somewhere above 900 and at or below 1280.
  const std::pair<int, int> cases[] = {{599, 1}, {600, 2}, {900, 2}, {1280, 3}};
  for (const auto &[width, columns] : cases) {
    rig.host.resize(width, 700);
    QCoreApplication::processEvents();
    // The column count depends on the page's width, so this first makes sure that the page fills
    // the host and the tested width is the one it got.
    EXPECT_EQ(rig.screen->width(), width);
    EXPECT_EQ(rig.screen->columnCount(), columns) << width;
    const QList<PackTile *> tiles = rig.screen->tiles();
    // The second card sits beside the first exactly when there are two columns or more.
    EXPECT_EQ(tiles[1]->y() == tiles[0]->y(), columns > 1) << width;
    // The card height stays 250 at each of these widths. The scrolling test below counts its rows
    // with the same number.
    EXPECT_EQ(tiles[0]->height(), 250);
  }
}

TEST(MediaLibraryScreen, HiddenHomePageRebuildsOnlyWhenShownAgain) {
  HomeRig rig;
  rig.open();
  fixtures::runTask(rig.packs.load());
  rig.import(QStringLiteral("a"));
  auto *other = new QWidget;
  rig.navigator->push(other);
  // Read after the push, so that anything the push itself caused is not counted.
  const int before = rig.screen->rebuildCount();
  rig.import(QStringLiteral("b"));
  rig.import(QStringLiteral("c"));
  EXPECT_EQ(rig.screen->rebuildCount(), before);
  rig.navigator->pop();
  QCoreApplication::processEvents();
  // Two imports while hidden cost one rebuild, not two, and that rebuild picks up both new packs.
  EXPECT_EQ(rig.screen->rebuildCount(), before + 1);
  EXPECT_EQ(rig.screen->tiles().size(), 3);
}

TEST(MediaLibraryScreen, OpeningAPackResumesOrRelocatesWhenItsVideoIsMissing) {
  HomeRig rig;
  rig.open();
  fixtures::runTask(rig.packs.load());
  const DancePack fresh = rig.import(QStringLiteral("fresh"));
  // Just the last section is set, with nothing else about earlier practice. That alone has to make
  // the tap below open with resume set to true.
  DancePack::Changes sectionOnly;
  sectionOnly.lastSlotId = QStringLiteral("slot_1");
  fixtures::runTask(rig.packs.upsert(fresh.copyWith(sectionOnly)));
  QTest::mouseClick(rig.tile(fresh.id()), Qt::LeftButton, {}, QPoint(40, 40));
  ASSERT_EQ(rig.practiceOpened.size(), 1);
  EXPECT_EQ(rig.practiceOpened[0], std::make_pair(fresh.id(), true));
  EXPECT_EQ(rig.navigator->top()->objectName(), QStringLiteral("practice-page"));
  rig.navigator->pop();
  QCoreApplication::processEvents();

  // A long press opens the management panel instead.
  QTest::mousePress(rig.tile(fresh.id()), Qt::LeftButton, {}, QPoint(40, 40));
  ASSERT_TRUE(waitUntil([&] { return rig.overlayButton(QStringLiteral("重命名")) != nullptr; }));
  // The button is released after the panel has opened. This must not count as a tap as well, so
  // the number of practice openings stays at one.
  QTest::mouseRelease(rig.tile(fresh.id()), Qt::LeftButton, {}, QPoint(40, 40));
  EXPECT_EQ(rig.practiceOpened.size(), 1);
  ASSERT_TRUE(rig.clickOverlay(QStringLiteral("取消")));
  ASSERT_TRUE(waitUntil([&] { return !rig.overlayOpen(); }));

  const DancePack gone = rig.import(QStringLiteral("gone"));
  // The file goes behind the library's back: the index still lists the pack with its old path.
  QFile::remove(gone.videoPath());
  rig.import(QStringLiteral("refresh"));  // a rebuild sees the missing file, read on a worker
  EXPECT_TRUE(waitUntil([&] { return rig.tile(gone.id())->status().actionWord == QStringLiteral("重新选择"); }));
  // The answer is queued before the pack is opened, because opening it is what brings up the
  // picker.
  rig.picker->answers.push_back(rig.sourceVideo(QStringLiteral("found.mp4")));
  rig.screen->state()->openPack(gone.id());
  ASSERT_TRUE(waitUntil([&] { return !packVideoMissing(*rig.packs.byId(gone.id())); }));
  EXPECT_EQ(rig.practiceOpened.size(), 1);  // never reached practice
  EXPECT_EQ(rig.picker->titles.back(), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return KoNotice::current(&rig.host) != nullptr; }));
  EXPECT_EQ(KoNotice::current(&rig.host)->text(), QStringLiteral("已重新定位示范视频（仍保存在本机，不上传）"));
}

// A tap whose practice page fails to open stays on the home page with a notice; the
// failure never reaches the event loop.
TEST(MediaLibraryScreen, PracticeThatFailsToOpenShowsANotice) {
  HomeRig rig;
  rig.open();
  fixtures::runTask(rig.packs.load());
  const DancePack pack = rig.import(QStringLiteral("a"));
  // The text of a StateError is meant for the user and is put into the notice. Any other exception
  // gives the general sentence, and its what() text must not show.
  const std::pair<std::exception_ptr, QString> cases[] = {
      {std::make_exception_ptr(StateError(QStringLiteral("视频无法读取"))), QStringLiteral("无法开始练习：视频无法读取")},
      {std::make_exception_ptr(std::runtime_error("bad_alloc-like")), QStringLiteral("无法开始练习，请稍后再试。")},
  };
  for (const auto &[failure, notice] : cases) {
    rig.practiceFailure = failure;
    QTest::mouseClick(rig.tile(pack.id()), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return KoNotice::current(&rig.host) != nullptr; }));
    EXPECT_EQ(KoNotice::current(&rig.host)->text(), notice);
    // The factory threw before returning a page, so nothing may have been pushed over the library.
    EXPECT_EQ(rig.navigator->top(), rig.screen);
  }
  EXPECT_EQ(rig.practiceOpened.size(), 2);
}

TEST(MediaLibraryScreen, RenameToBlanksOrCancelKeepsTheTitle) {
  HomeRig rig;
  rig.open();
  fixtures::runTask(rig.packs.load());
  const DancePack pack = rig.import(QStringLiteral("原名"));
  struct Case {
    const char *typed;
    const char *button;
    const char *title;
  };
  // Blanks count as no title, so the first case keeps the old one. Cancel drops what was typed,
  // and the last case is saved without its outer spaces. The cases share one pack, so the one that
  // changes the title has to come last.
  const Case cases[] = {{"   ", "保存", "原名"}, {"新名字", "取消", "原名"}, {"  新名字 ", "保存", "新名字"}};
  for (const Case &c : cases) {
    rig.manage(pack.id(), QStringLiteral("重命名"));
    QLineEdit *field = nullptr;
    // The assignment inside the condition keeps the field that the wait found, so it need not be
    // looked up again.
    ASSERT_TRUE(waitUntil([&] { return (field = rig.overlayChild<QLineEdit>(QStringLiteral("rename-field"))) != nullptr; }));
    EXPECT_EQ(field->text(), rig.packs.byId(pack.id())->title());
    field->setText(QString::fromUtf8(c.typed));
    ASSERT_TRUE(rig.clickOverlay(QString::fromUtf8(c.button)));
    ASSERT_TRUE(waitUntil([&] { return !rig.overlayOpen(); }));
    // Two of the cases expect no change, which gives nothing to wait for. The extra time lets an
    // unwanted write come through before the title is read.
    fixtures::pumpEvents(30);
    EXPECT_EQ(rig.packs.byId(pack.id())->title(), QString::fromUtf8(c.title)) << c.typed << c.button;
  }
}

TEST(MediaLibraryScreen, RelocationFailureTellsTheUserAndKeepsTheVideo) {
  HomeRig rig;
  rig.open();
  fixtures::runTask(rig.packs.load());
  const DancePack pack = rig.import(QStringLiteral("a"));
  struct Case {
    const char *name;
    std::variant<std::optional<QString>, fixtures::QueuePicker::Failure> answer;
  };
  // The two failures come at different points: in the first the picker returns a path but no file
  // is there to read, in the second the picker itself fails. Both must end in the same notice.
  const Case cases[] = {
      {"file vanished after the pick", std::optional<QString>(rig.dir.filePath(QStringLiteral("nowhere.mp4")))},
      {"picker failed", fixtures::QueuePicker::Failure{}},
  };
  for (const Case &c : cases) {
    rig.picker->answers.push_back(c.answer);
    rig.manage(pack.id(), QStringLiteral("重新定位示范视频"));
    ASSERT_TRUE(waitUntil([&] { return KoNotice::current(&rig.host) != nullptr; })) << c.name;
    EXPECT_EQ(KoNotice::current(&rig.host)->text(), QStringLiteral("暂时无法读取视频，请重新选择。原文件和练习记录仍保留。"))
        << c.name;
    EXPECT_EQ(rig.packs.byId(pack.id())->videoPath(), pack.videoPath()) << c.name;
    // Removed at once, because otherwise the wait in the next case would be met by this old
    // notice, and the check after the loop would find it.
    delete KoNotice::current(&rig.host);
  }
  // Cancelling the pick says nothing.
  rig.manage(pack.id(), QStringLiteral("重新定位示范视频"));
  // A notice that must not come can't be waited for, so the events run for a while before the
  // check. No answer was queued for this pick.
  fixtures::pumpEvents(50);
  EXPECT_EQ(KoNotice::current(&rig.host), nullptr);
}

TEST(MediaLibraryScreen, DeleteWithAndWithoutTakes) {
  struct Case {
    const char *name;
    int takes;
    const char *choice;
    bool packGone;
    bool takeVideosKept;
    // The pack's comparison video is a take's video, chosen as a plain file.
    bool comparesWithATakeVideo = false;
  };
  const Case cases[] = {
      {"no takes: only cancel and delete", 0, "删除", true, true},
      {"keep takes", 2, "删除舞段但保留录像", true, true},
      {"keep takes while one is the comparison video", 2, "删除舞段但保留录像", true, true, true},
      {"delete all", 2, "全部删除", true, false},
      {"cancel", 2, "取消", false, true},
  };
  for (const Case &c : cases) {
    // Each case gets its own library, since most of them delete the pack they work on.
    HomeRig rig;
    rig.open();
    fixtures::runTask(rig.packs.load());
    const DancePack pack = rig.import(QStringLiteral("舞段"));
    for (int i = 0; i < c.takes; ++i) rig.saveTake(QStringLiteral("take_%1").arg(i), pack.id());
    // Kept from before the deletion, because afterwards the list no longer tells which video files
    // to look for.
    const std::vector<PracticeTake> before = fixtures::runTask(rig.takes.listForPack(pack.id()));
    // The pack now points at a video that belongs to a take. Removing the pack's own files must
    // not take this one along when the user chose to keep the recordings.
    if (c.comparesWithATakeVideo) {
      fixtures::runTask(rig.packs.upsert(pack.copyWith({.compareVideoPath = before.front().videoPath()})));
    }
    const std::int64_t bytes = fixtures::runTask(rig.takes.ownedStorageBytesForPack(pack.id()));

    rig.manage(pack.id(), QStringLiteral("删除"));
    ASSERT_TRUE(waitUntil([&] { return rig.overlayButton(QStringLiteral("取消")) != nullptr; })) << c.name;
    const QList<QAbstractButton *> choices = rig.host.findChildren<QAbstractButton *>(QStringLiteral("delete-choice"));
    QStringList labels;
    for (QAbstractButton *b : choices) labels << b->text();
    // Without takes there is nothing to keep, so the choice that keeps recordings is not offered.
    // The order of the buttons is checked along with their labels.
    if (c.takes == 0) {
      EXPECT_EQ(labels, (QStringList{QStringLiteral("取消"), QStringLiteral("删除")})) << c.name;
    } else {
      EXPECT_EQ(labels, (QStringList{QStringLiteral("取消"), QStringLiteral("删除舞段但保留录像"), QStringLiteral("全部删除")}))
          << c.name;
      const QString expected = QStringLiteral("确定删除「舞段」？\n示范视频与封面会移除。\n该舞段还有 2 条跟拍录像（约 ") +
                               MediaLibraryScreen::fmtBytes(bytes) + QStringLiteral("）。");
      // The wording is checked twice: here as the function returns it, and below as it really
      // stands in the open dialog.
      EXPECT_EQ(MediaLibraryState::deleteQuestion(QStringLiteral("舞段"), 2, bytes).text, expected);
      bool shown = false;
      // Searching by accessible name finds the question whichever widget draws it, and also checks
      // that it is there for screen readers.
      for (QWidget *w : rig.host.findChildren<QWidget *>()) shown = shown || w->accessibleName() == expected;
      EXPECT_TRUE(shown) << c.name;
    }
    ASSERT_TRUE(rig.clickOverlay(QString::fromUtf8(c.choice))) << c.name;
    ASSERT_TRUE(waitUntil([&] { return !rig.overlayOpen(); })) << c.name;
    if (c.packGone) {
      // The card goes once the index is written, the takes after that: the case ends with
      // no write still running in its library.
      ASSERT_TRUE(waitUntil([&] { return rig.tile(pack.id()) == nullptr; })) << c.name;
      ASSERT_TRUE(waitUntil([&] { return fixtures::runTask(rig.takes.listForPack(pack.id())).empty(); })) << c.name;
    }
    fixtures::pumpEvents(50);
    EXPECT_EQ(rig.packs.byId(pack.id()).has_value(), !c.packGone) << c.name;
    EXPECT_FALSE(QFile::exists(pack.videoPath()) && c.packGone) << c.name;
    const std::vector<PracticeTake> after = fixtures::runTask(rig.takes.listForPack(pack.id()));
    EXPECT_EQ(after.size(), c.packGone ? 0u : before.size()) << c.name;
    // Keeping the recordings means keeping the files: the take records leave the pack's list in
    // both kinds of deletion, and the videos on disk tell them apart. With no takes the loop has
    // nothing to check.
    for (const PracticeTake &take : before) EXPECT_EQ(QFile::exists(take.videoPath()), c.takeVideosKept) << c.name;
  }
}

TEST(MediaLibraryScreen, CoverRequestsOnePerPackAtATime) {
  HomeRig rig;
  fixtures::runTask(rig.packs.load());
  // Set before the pack exists, so that the first cover request stays unfinished while the test
  // sends more.
  rig.covers->held = true;
  DancePack::Fields f;
  f.id = QStringLiteral("pack_1");
  f.title = QStringLiteral("t");
  f.videoPath = rig.sourceVideo(QStringLiteral("t.mp4"));
  fixtures::runTask(rig.packs.upsert(DancePack(f)));
  // Opened with the pack already stored and without a cover, so showing its card is what starts
  // the first request.
  rig.open();
  QCoreApplication::processEvents();
  ASSERT_TRUE(waitUntil([&] { return rig.covers->generated == 1; }));
  rig.screen->state()->requestCover(QStringLiteral("pack_1"));
  rig.screen->state()->requestCover(QStringLiteral("pack_1"));
  // Gives a wrongly started second generation time to be counted.
  fixtures::pumpEvents(30);
  EXPECT_EQ(rig.covers->generated, 1);
  rig.covers->held = false;
  ASSERT_TRUE(waitUntil([&] { return rig.tile(QStringLiteral("pack_1"))->showsCoverImage(); }));
  // Once the cover has arrived the pack must no longer be marked as being asked for, since that
  // mark would stand in the way of a later request.
  EXPECT_FALSE(rig.screen->state()->isRequestingCover(QStringLiteral("pack_1")));
}

// Narrow windows: a one-line text that does not fit ends in an ellipsis rather than
// being cut; the grid's scroll bar shows only when the cards do not fit; the empty
// state keeps no gap for the guide button it hides.
TEST(MediaLibraryScreen, NarrowWindowsElideScrollOnlyWhenNeededAndKeepNoGapsForHiddenItems) {
  const QString line = QStringLiteral("29 个视频 · 点卡片开始或继续练习");
  QLabel *elided = koLabel(line, {13, QFont::Normal, 0, 0, Qt::black});
  // The control: a plain label with the same text, font and style, which simply cuts the text at
  // its edge. At equal size the two pictures can differ only if the first label shortens its text
  // in another way.
  QLabel clipped(line);
  clipped.setFont(elided->font());
  clipped.setStyleSheet(elided->styleSheet());
  const int half = elided->sizeHint().width() / 2;
  EXPECT_LT(elided->minimumSizeHint().width(), half) << "a layout may make it narrower than its text";
  elided->resize(half, elided->sizeHint().height());
  clipped.resize(elided->size());
  EXPECT_NE(elided->grab().toImage(), clipped.grab().toImage()) << "cut with an ellipsis, not clipped";
  delete elided;

  HomeRig rig;
  rig.open();
  fixtures::runTask(rig.packs.load());
  rig.host.resize(1280, 700);
  QCoreApplication::processEvents();
  QWidget *pick = rig.screen->findChild<QWidget *>(QStringLiteral("library-empty-import"));
  ASSERT_NE(pick, nullptr);
  QWidget *storedHere = nullptr;
  for (QLabel *label : rig.screen->findChildren<QLabel *>()) {
    if (label->text() == QStringLiteral("视频和录像保存在本机")) storedHere = label;
  }
  ASSERT_NE(storedHere, nullptr);
  // Both positions are mapped into the screen's coordinates, because the two widgets may have
  // different parents. The distance runs from the button's bottom edge to the label's top edge.
  const int pickBottom = pick->mapTo(rig.screen, QPoint(0, pick->height())).y();
  EXPECT_EQ(storedHere->mapTo(rig.screen, QPoint(0, 0)).y() - pickBottom, 12) << "the hidden guide's gap is gone";

  rig.import(QStringLiteral("一"));
  rig.import(QStringLiteral("二"));
  auto *page = rig.screen->findChild<QScrollArea *>(QStringLiteral("library-packs"));
  ASSERT_NE(page, nullptr);
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->verticalScrollBar()->isVisible()) << "two cards fit in 1280 x 700";
  // At this width the cards stand one above the other: 250 + 22 + 250 = 522 for the cards alone,
  // before the other content and margins of the page. At 1280 they share a row.
  rig.host.resize(330, 700);
  QCoreApplication::processEvents();
  EXPECT_TRUE(page->verticalScrollBar()->isVisible()) << "two cards in one column do not fit";
}

namespace {

// An index of packs 0 to `count` - 1, newest (the highest number) first as the index
// keeps them, written before the library loads; each pack
// has a stand-in video and, when `covers`, a JPEG cover as the thumbnail tool writes it.
void writeLibrary(HomeRig &rig, int count, bool covers) {
  // Saving an image does not create missing folders, so the cover folder has to be there first.
  QDir().mkpath(rig.root + QStringLiteral("/pack_covers"));
  QImage cover(320, 180, QImage::Format_RGB32);
  Json list = Json::array();
  for (int i = count - 1; i >= 0; --i) {
    // The id carries the pack's number: pack 0 is pack_1767000000000 and pack 299 is
    // pack_1767000000299. The creation time rises with it, with i / 60 as minutes and i % 60 as
    // seconds, so pack 299 gets 10:04:59. Order by id and order by time therefore agree.
    const QString id = QStringLiteral("pack_%1").arg(1767000000000LL + i);
    Json pack = {{"id", id.toStdString()},
                 {"title", QStringLiteral("舞段 %1").arg(i).toStdString()},
                 {"videoPath", rig.sourceVideo(id + QStringLiteral(".mp4")).toStdString()},
                 {"createdAt", QStringLiteral("2026-12-01T10:%1:%2.000").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')).toStdString()}};
    if (covers) {
      const QString path = rig.root + QStringLiteral("/pack_covers/") + id + QStringLiteral(".jpg");
      // Steps of 37 degrees give neighbouring packs clearly different colours: pack 1 has hue 37,
      // pack 2 has 74, and pack 10 wraps round to 10.
      cover.fill(QColor::fromHsv(i * 37 % 360, 160, 200));
      cover.save(path, "JPEG");
      pack["coverPath"] = path.toStdString();
    }
    list.push_back(pack);
  }
  // The file is closed, and its data written out, when `index` goes out of scope, so the index is
  // complete by the time the caller loads it.
  QFile index(rig.root + QStringLiteral("/packs_index.json"));
  ASSERT_TRUE(index.open(QIODevice::WriteOnly));
  index.write(dumpJsonBytes(list));
}

// Records, for every card, what its cover box draws at each of its paints.
struct LookRecorder : QObject {
  // Keyed by pack and not by card, so a card that is dropped and built again adds to the same
  // list.
  QHash<QString, QList<PackTile::CoverLook>> looks;
  // A filter on the application sees the events of all widgets, including cards that are built
  // later. It runs before the card handles its paint event, so it records the look the card is
  // about to draw.
  LookRecorder() { qApp->installEventFilter(this); }
  ~LookRecorder() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      if (auto *tile = qobject_cast<PackTile *>(watched)) looks[tile->pack().id()].append(tile->look());
    }
    // The event is passed on, since the recorder must not change what is painted.
    return false;
  }
};

// The visible region leaves out what the scroll area clips, so a card counts as in view as soon as
// part of it shows, and not when it is merely built.
bool inView(const QWidget *w) { return !w->visibleRegion().isEmpty(); }

}  // namespace

// A large library builds cards only for the rows in view (and one row either side);
// scrolling builds the rows that come into view and drops those that left, and the
// grid keeps the height of all its rows.
TEST(MediaLibraryScreen, ManyPacksBuildOnlyTheRowsInViewAndScrollingBuildsTheRest) {
  HomeRig rig;
  writeLibrary(rig, 300, true);
  rig.open();
  fixtures::runTask(rig.packs.load());
  QCoreApplication::processEvents();
  ASSERT_EQ(rig.screen->bodyName(), QStringLiteral("packs"));
  auto *page = rig.screen->findChild<QScrollArea *>(QStringLiteral("library-packs"));
  ASSERT_NE(page, nullptr);
  QScrollBar *bar = page->verticalScrollBar();
  const int columns = rig.screen->columnCount();
  // A row takes 250 plus a gap of 22. Up to two more rows can show in part at the top and bottom:
  // a viewport 700 high gives 700 / 272 = 2, plus 2, so 4.
  const int rowsInView = page->viewport()->height() / (250 + 22) + 2;
  // The packs newest first: index i of the list is pack 299 - i.
  auto expectBuilt = [&](int firstPack, const char *where) {
    const QList<PackTile *> tiles = rig.screen->tiles();
    ASSERT_FALSE(tiles.isEmpty()) << where;
    // The 2 added here stands for the spare row on either side of the view.
    EXPECT_LE(tiles.size(), (rowsInView + 2) * columns) << where;
    for (int i = 0; i < tiles.size(); ++i) {
      EXPECT_EQ(tiles[i]->pack().id(), QStringLiteral("pack_%1").arg(1767000000000LL + firstPack - i)) << where;
    }
  };
  expectBuilt(299, "top");
  // Rounded up, so that a last row that is not full counts: 300 packs make 100 rows in three
  // columns and 75 in four.
  const int rows = (300 + columns - 1) / columns;
  EXPECT_GT(bar->maximum(), rows * (250 + 22) - page->viewport()->height()) << "the grid is as tall as all its rows";

  // Every card in view is drawn with its cover.
  ASSERT_TRUE(waitUntil([&] {
    for (PackTile *tile : rig.screen->tiles()) {
      if (inView(tile) && !tile->showsCoverImage()) return false;
    }
    return true;
  }));

  // A QPointer turns null when its object is deleted, which lets the test see that the card is
  // really gone and not just hidden.
  QPointer<PackTile> first = rig.screen->tiles().first();
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
  // processEvents alone does not carry out deleteLater calls when no event loop is running, so the
  // pending deletions are sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "a card far out of view is dropped";
  const QList<PackTile *> bottom = rig.screen->tiles();
  ASSERT_FALSE(bottom.isEmpty());
  EXPECT_EQ(bottom.last()->pack().id(), QStringLiteral("pack_1767000000000")) << "the oldest pack ends the grid";
  EXPECT_TRUE(inView(bottom.last()));
  EXPECT_LE(bottom.size(), (rowsInView + 2) * columns);
  ASSERT_TRUE(waitUntil([&] {
    for (PackTile *tile : rig.screen->tiles()) {
      if (inView(tile) && !tile->showsCoverImage()) return false;
    }
    return true;
  }));

  // Opening and managing work on a card built by the scroll.
  QTest::mouseClick(bottom.last(), Qt::LeftButton, {}, QPoint(40, 40));
  ASSERT_EQ(rig.practiceOpened.size(), 1);
  EXPECT_EQ(rig.practiceOpened[0].first, QStringLiteral("pack_1767000000000"));
}

// A card appears once, with its cover: never the placeholder first, nor an empty box,
// also when it is built again after scrolling back. A pack without a cover, or whose
// cover cannot be read, shows only the placeholder.
TEST(MediaLibraryScreen, ACardIsDrawnOnceWithItsCover) {
  HomeRig rig;
  writeLibrary(rig, 40, true);
  // With 40 packs, number 39 is the newest of the written ones, so its card stands near the top,
  // where it is painted. The index still names this file, but it no longer holds an image.
  const QString broken = rig.root + QStringLiteral("/pack_covers/pack_1767000000039.jpg");
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a picture");
  }
  rig.covers->held = true;  // covers asked for now stay away
  const DancePack bare = [&] {
    fixtures::runTask(rig.packs.load());
    DancePack::Fields f;
    f.id = QStringLiteral("pack_1767000009999");
    f.title = QStringLiteral("无封面");
    f.videoPath = rig.sourceVideo(QStringLiteral("bare.mp4"));
    // One day later than the written packs, which makes this pack the newest.
    f.createdAt = *LocalDateTime::fromFields(2026, 12, 2, 0, 0, 0);
    fixtures::runTask(rig.packs.upsert(DancePack(f)));
    return *rig.packs.byId(f.id);
  }();
  // In place before the screen opens, so that the very first paint is recorded too.
  LookRecorder recorder;
  rig.open();
  auto *page = rig.screen->findChild<QScrollArea *>(QStringLiteral("library-packs"));
  ASSERT_NE(page, nullptr);
  // True when each card in view has decided what to draw, and those with a readable cover show it.
  // The pack without a cover and the one with the broken file are excused from the second part, as
  // they would keep the wait from ending.
  auto settled = [&] {
    for (PackTile *tile : rig.screen->tiles()) {
      if (inView(tile) && tile->look() == PackTile::CoverLook::None) return false;
      if (inView(tile) && tile->pack().id() != bare.id() && tile->pack().coverPath() != broken &&
          !tile->showsCoverImage()) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(waitUntil(settled));
  QScrollBar *bar = page->verticalScrollBar();
  // Going to the end and back makes the cards at the top leave and be built again, which is where
  // a placeholder could flash up a second time.
  bar->setValue(bar->maximum());
  ASSERT_TRUE(waitUntil(settled));
  bar->setValue(0);
  ASSERT_TRUE(waitUntil(settled));
  fixtures::pumpEvents(30);

  ASSERT_FALSE(recorder.looks.isEmpty());
  for (auto it = recorder.looks.cbegin(); it != recorder.looks.cend(); ++it) {
    QList<PackTile::CoverLook> drawn = it.value();
    drawn.removeAll(PackTile::CoverLook::None);  // painted nothing: not drawn yet
    // A card built outside the view may have painted nothing at all, which breaks no rule.
    if (drawn.isEmpty()) continue;
    const bool placeholderOnly = it.key() == bare.id() || it.key() == QStringLiteral("pack_1767000000039");
    const PackTile::CoverLook expected = placeholderOnly ? PackTile::CoverLook::Placeholder : PackTile::CoverLook::Image;
    // A single wrong paint is enough to fail: None, Placeholder, Image leaves two entries after
    // the filter, of which just one is Image.
    EXPECT_EQ(drawn.count(expected), drawn.size()) << it.key().toStdString();
  }
  // The loop above says nothing about packs missing from the record, so these two lines make sure
  // that cards from both ends of the grid were painted.
  EXPECT_FALSE(recorder.looks.value(bare.id()).isEmpty());
  EXPECT_FALSE(recorder.looks.value(QStringLiteral("pack_1767000000000")).isEmpty()) << "the oldest card was drawn";
}

// Covers are decoded for the cards in view first: a card built out of view (the row on
// either side of the view) has no cover decoded before every card in view is drawn, and
// gets its cover afterwards without being scrolled to. Also after a jump down the grid,
// where the row above the view comes first in the order of the packs.
TEST(MediaLibraryScreen, CoversOfTheCardsInViewAreDecodedFirst) {
  HomeRig rig;
  writeLibrary(rig, 120, true);
  // Opened before the load, so that the loader exists and both signals are connected before the
  // first cover is decoded.
  rig.open();
  rig.host.resize(1280, 700);
  auto *loader = rig.screen->findChild<CoverImageLoader *>();
  ASSERT_NE(loader, nullptr);
  QStringList decoded;  // cover paths, in the order their decodes finished
  QObject::connect(loader, &CoverImageLoader::ready, loader, [&](const QString &path) { decoded.append(path); });
  // What had been decoded when the cards in view were all drawn, against what is in view.
  QStringList decodedOutOfView;
  int drawnTimes = 0;
  QObject::connect(rig.screen, &MediaLibraryScreen::cardsDrawn, rig.screen, [&] {
    ++drawnTimes;
    // Collected at the moment of the signal, because what is in view depends on the scroll
    // position at that time. Reading the cover path without a check is fine here, as each pack was
    // written with one.
    QSet<QString> inViewCovers;
    for (PackTile *tile : rig.screen->tiles()) {
      if (inView(tile)) inViewCovers.insert(*tile->pack().coverPath());
    }
    for (const QString &path : std::as_const(decoded)) {
      if (!inViewCovers.contains(path)) decodedOutOfView.append(path);
    }
  });
  auto allBuiltDecoded = [&] {
    for (PackTile *tile : rig.screen->tiles()) {
      if (!decoded.contains(*tile->pack().coverPath())) return false;
    }
    return true;
  };
  auto outOfViewBuilt = [&] {
    int count = 0;
    for (PackTile *tile : rig.screen->tiles()) count += inView(tile) ? 0 : 1;
    return count;
  };

  fixtures::runTask(rig.packs.load());
  ASSERT_TRUE(waitUntil([&] { return drawnTimes == 1; }));
  EXPECT_GT(outOfViewBuilt(), 0) << "a row below the view is built";
  EXPECT_EQ(decodedOutOfView, QStringList{}) << "at the top";
  ASSERT_TRUE(waitUntil(allBuiltDecoded)) << "the row below gets its covers unscrolled";

  auto *page = rig.screen->findChild<QScrollArea *>(QStringLiteral("library-packs"));
  ASSERT_NE(page, nullptr);
  // Cleared before the jump: the covers decoded at the top are out of view in the middle and would
  // otherwise be counted as decoded too early.
  decoded.clear();
  page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum() / 2);
  ASSERT_TRUE(waitUntil([&] { return drawnTimes == 2; }));
  // At this width a row holds three cards, so one spare row gives at most 3 cards out of view.
  // More than 3 means there are spare rows on both sides.
  EXPECT_GT(outOfViewBuilt(), 3) << "rows above and below the view are built";
  EXPECT_EQ(decodedOutOfView, QStringList{}) << "in the middle";
  ASSERT_TRUE(waitUntil(allBuiltDecoded));
}
