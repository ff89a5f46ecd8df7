// The annotation panel's list: its rows follow the entries change by change, and its
// cards jump, open their menu and stay disabled as the panel's state says.
#include <gtest/gtest.h>

#include <deque>

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "features/practice_screen/annotations/annotation_list.h"
#include "features/practice_screen/annotations/annotation_sheet.h"
#include "support/run_task.h"

using fixtures::runTask;
using fixtures::waitUntil;
using Row = AnnotationListModel::Row;

namespace {

// Exercises the annotation list at two levels: the row model alone, where Changes records its
// insert and remove signals, and the whole sheet under mouse clicks, where SheetRig supplies
// recorded callbacks for saving, editing, confirming and seeking. The rows are the cards, or a
// single empty row, then a statistics block if members have times, then a closing note, so card i
// sits at row i. The helpers derive id, time and label from an index, which lets a test rebuild an
// expected entry from its number.
PracticeAnnotation note(int i) {
  return PracticeAnnotation(QStringLiteral("mark_%1").arg(i), AnnotationKind::note, i * 10, i * 10,
                            QStringLiteral("备注 %1").arg(i), QStringLiteral("primary"), {});
}

// Marks of this kind with members bring up the statistics rows; the entries from note() have no
// members and add none.
PracticeAnnotation centre(QString id, std::int64_t start, std::int64_t end, QStringList members) {
  return PracticeAnnotation(std::move(id), AnnotationKind::center, start, end, QStringLiteral("C"), QStringLiteral("primary"),
                            std::move(members));
}

QList<PracticeAnnotation> notes(int count) {
  QList<PracticeAnnotation> list;
  for (int i = 0; i < count; ++i) list.append(note(i));
  return list;
}

QList<Row> kinds(const AnnotationListModel &model) {
  QList<Row> rows;
  for (int i = 0; i < model.rowCount(); ++i) rows.append(model.line(i).kind);
  return rows;
}

// Row insertions and removals as (first, last) pairs, and whether the model was reset.
struct Changes {
  QList<std::pair<int, int>> inserted, removed;
  int resets = 0;
  // Context object of the three connections. Being the last member it is destroyed first, which
  // disconnects the lambdas before the lists they write to are gone, and a recorder in an inner
  // scope stops listening at its end.
  QObject watching;
  explicit Changes(AnnotationListModel &model) {
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &watching,
                     [this](const QModelIndex &, int a, int b) { inserted.append({a, b}); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &watching,
                     [this](const QModelIndex &, int a, int b) { removed.append({a, b}); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &watching, [this] { ++resets; });
  }
};

}  // namespace

TEST(AnnotationListModel, ASaveTouchesOnlyTheRowsThatChanged) {
  AnnotationListModel model;
  // A model that was never given entries already shows the empty text and the closing note.
  EXPECT_EQ(kinds(model), (QList<Row>{Row::empty, Row::note}));
  model.setEntries(notes(1000));
  // 1000 cards and the closing note; without members there is no statistics block.
  ASSERT_EQ(model.rowCount(), 1001);
  EXPECT_EQ(model.line(0).text, "动作备注 · 备注 0");
  EXPECT_EQ(model.line(0).subtitle, "0.00–0.00 秒 · 成员未知");
  EXPECT_EQ(model.line(1000).kind, Row::note);

  struct Step {
    const char *name;
    QList<PracticeAnnotation> entries;
    QList<std::pair<int, int>> inserted, removed;
  };
  QList<PracticeAnnotation> added = notes(1000);
  // 4995 ms falls between note 499 at 4990 and note 500 at 5000, so index 500 keeps the list in
  // time order.
  added.insert(500, PracticeAnnotation(QStringLiteral("mark_new"), AnnotationKind::note, 4995, 4995, QStringLiteral("新"),
                                       QStringLiteral("primary"), {}));
  QList<PracticeAnnotation> edited = added;
  // Same id, new content. The model has to compare whole entries, and the change shows up as row
  // 10 removed and inserted again.
  edited[10] = PracticeAnnotation(QStringLiteral("mark_10"), AnnotationKind::movement, 100, 900, QStringLiteral("改"),
                                  QStringLiteral("primary"), {});
  QList<PracticeAnnotation> removed = edited;
  removed.removeAt(0);
  // The steps build on each other: each expected range is relative to the list the step before
  // left in the model, so their order matters.
  const Step steps[] = {
      {"one note added", added, {{500, 500}}, {}},
      {"one note edited", edited, {{10, 10}}, {{10, 10}}},
      {"the first deleted", removed, {}, {{0, 0}}},
      {"the same list again", removed, {}, {}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    Changes changes(model);
    model.setEntries(step.entries);
    EXPECT_EQ(changes.inserted, step.inserted);
    EXPECT_EQ(changes.removed, step.removed);
    // A reset would pass the content checks below, yet it makes a view drop its selection and
    // current item.
    EXPECT_EQ(changes.resets, 0);
    ASSERT_EQ(model.rowCount(), step.entries.size() + 1);
    for (int i = 0; i < step.entries.size(); ++i) {
      ASSERT_EQ(model.annotationAt(i), step.entries.at(i)) << i;
    }
  }
  // The edited card moved up from row 10 to 9 when the first one was deleted.
  EXPECT_EQ(model.line(9).text, "元素 / 难点 · 改");
}

TEST(AnnotationListModel, TheStatisticsRowsFollowTheMembersAndTheEmptyListHasItsText) {
  AnnotationListModel model;
  model.setEntries({centre("c1", 0, 1000, {"A"}), note(50)});
  EXPECT_EQ(kinds(model), (QList<Row>{Row::card, Row::card, Row::heading, Row::statistics, Row::note}));
  EXPECT_EQ(model.line(2).text, "成员统计（各类别内部去重；双C/合唱可多人同时计时）");
  EXPECT_EQ(model.line(3).text, "A：C位 1.00秒；独唱 0.00秒；说唱 0.00秒；合唱 0.00秒；演唱去重 0.00秒；C位且演唱 0.00秒");

  // A note added: the statistics stay as they are.
  {
    Changes changes(model);
    model.setEntries({centre("c1", 0, 1000, {"A"}), note(50), note(60)});
    // Row 2 is the first after the two cards. The heading and statistics are only pushed down,
    // with no signal of their own, since the new note leaves A's times unchanged.
    EXPECT_EQ(changes.inserted, (QList<std::pair<int, int>>{{2, 2}}));
    EXPECT_TRUE(changes.removed.isEmpty());
  }
  // A second member: the statistics rows are replaced.
  model.setEntries({centre("c1", 0, 1000, {"A"}), centre("c2", 500, 2500, {"A", "B"}), note(50), note(60)});
  EXPECT_EQ(kinds(model),
            (QList<Row>{Row::card, Row::card, Row::card, Row::card, Row::heading, Row::statistics, Row::statistics, Row::note}));
  // A's marks cover 0 to 1000 and 500 to 2500. The shared 500 ms count once, giving 2.50 s and not
  // 3.00.
  EXPECT_TRUE(model.line(5).text.startsWith("A：C位 2.50秒"));
  EXPECT_TRUE(model.line(6).text.startsWith("B：C位 2.00秒"));

  model.setEntries({});
  EXPECT_EQ(kinds(model), (QList<Row>{Row::empty, Row::note}));
  EXPECT_EQ(model.line(0).text, "给难点加备注，或手动记录 C位和演唱区间。不会改动原视频。");
}

namespace {

// The panel over a model whose store, editor, question and seeks are recorded.
struct SheetRig {
  // Answers for the editor, one taken per opening. With the queue empty it returns nullopt, as a
  // cancelled editor would.
  std::deque<std::optional<PracticeAnnotation>> edits;
  QList<std::optional<PracticeAnnotation>> edited;
  int questions = 0;
  QList<std::int64_t> seeks;
  bool storeFails = false;
  // Has to be declared before sheet, as do the fields above: makeModel() runs inside sheet's
  // initializer and sets this pointer, and a later declaration would reset it to null afterwards.
  AnnotationSheetModel *model = nullptr;
  AnnotationSheet sheet;
  int closes = 0;

  explicit SheetRig(QList<PracticeAnnotation> entries) : sheet(makeModel(std::move(entries))) {
    // Only possible here, since the sheet did not exist yet when makeModel() ran. From now on the
    // sheet deletes the model.
    model->setParent(&sheet);
    QObject::connect(&sheet, &AnnotationSheet::closeRequested, [this] { ++closes; });
    sheet.resize(680, 600);
    sheet.show();
    fixtures::pumpEvents(10);
  }

  AnnotationSheetModel *makeModel(QList<PracticeAnnotation> entries) {
    AnnotationSheetRequest request;
    request.entries = std::move(entries);
    request.durationMs = 600000;
    request.sourceId = QStringLiteral("primary");
    request.onSave = [this](QList<PracticeAnnotation>) -> QCoro::Task<void> {
      // Thrown inside a coroutine, so the failure reaches whoever awaits the task, not the call
      // itself. The flag is read at each save and can be flipped in mid-test.
      if (storeFails) throw std::runtime_error("disk full");
      co_return;
    };
    request.onSeek = [this](std::int64_t ms) -> QCoro::Task<void> {
      seeks.append(ms);
      co_return;
    };
    model = new AnnotationSheetModel(
        request,
        [this](std::optional<PracticeAnnotation> a) -> QCoro::Task<std::optional<PracticeAnnotation>> {
          edited.append(a);
          std::optional<PracticeAnnotation> next;
          if (!edits.empty()) {
            next = edits.front();
            edits.pop_front();
          }
          co_return next;
        },
        [this]() -> QCoro::Task<bool> {
          // The question is always answered with yes, so a deletion goes ahead and only the count
          // shows that it was asked.
          ++questions;
          co_return true;
        },
        []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    return model;
  }

  QListView *list() const { return sheet.list(); }
  QRect rowRect(int row) const { return list()->visualRect(sheet.listModel()->index(row)); }
  void clickAt(QPoint at) { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at); }
  // Menus that are closed but not yet deleted may still be children of the sheet, hence the
  // visibility test.
  QMenu *openMenu() const {
    for (QMenu *menu : sheet.findChildren<QMenu *>())
      if (menu->isVisible()) return menu;
    return nullptr;
  }
  void choose(const QString &action) {
    QMenu *menu = openMenu();
    // Ends only choose() on failure; the calling test runs on and fails at its next wait.
    ASSERT_NE(menu, nullptr);
    for (QAction *a : menu->actions())
      if (a->text() == action) a->trigger();
    // trigger() runs the action without closing the menu, which openMenu() would otherwise find
    // again later.
    menu->hide();
  }
};

}  // namespace

TEST(AnnotationSheetList, CardsJumpOpenTheirMenuAndFollowThePanelsState) {
  SheetRig rig(notes(1000));
  // Only the rows on screen are laid out as widgets: none are.
  EXPECT_TRUE(rig.sheet.findChildren<QPushButton *>(QStringLiteral("annotation-jump")).isEmpty());
  // Clicks on a card's body aim a quarter of its width left of the centre, well away from the menu
  // at its end.
  const QRect first = rig.rowRect(0);
  ASSERT_TRUE(first.isValid());
  EXPECT_EQ(first.width(), rig.list()->viewport()->width());

  // The card's body: a jump to its start, then the panel asks to close.
  rig.clickAt(first.center() - QPoint(first.width() / 4, 0));
  // The seek is a coroutine and the close request follows it, so the result is awaited rather than
  // read right after the click.
  ASSERT_TRUE(waitUntil([&] { return rig.closes == 1; }));
  EXPECT_EQ(rig.seeks, (QList<std::int64_t>{0}));

  // Scrolled to the end: the last card is drawn where the view shows it.
  rig.list()->verticalScrollBar()->setValue(rig.list()->verticalScrollBar()->maximum());
  fixtures::pumpEvents(10);
  // Row rectangles are in viewport coordinates, so they are valid only until the next scroll and
  // are fetched again after each one.
  const QRect last = rig.rowRect(999);
  EXPECT_TRUE(rig.list()->viewport()->rect().intersects(last));

  // The menu at the card's end: "编辑" opens the editor on the card's annotation.
  rig.clickAt(AnnotationCardDelegate::menuRect(last).center());
  ASSERT_NE(rig.openMenu(), nullptr);
  rig.choose(QStringLiteral("编辑"));
  // No answer is queued, so the editor returns nullopt and the list keeps its 1000 entries for the
  // deletion below.
  ASSERT_TRUE(waitUntil([&] { return rig.edited.size() == 1; }));
  EXPECT_EQ(rig.edited.value(0), note(999));
  EXPECT_EQ(rig.seeks.size(), 1) << "the menu is not a jump";

  // "删除" asks, then the row goes.
  rig.clickAt(AnnotationCardDelegate::menuRect(rig.rowRect(999)).center());
  rig.choose(QStringLiteral("删除"));
  ASSERT_TRUE(waitUntil([&] { return rig.sheet.listModel()->entries().size() == 999; }));
  EXPECT_EQ(rig.questions, 1);
  // The deleted card was note 999, so what remains equals the first 999 notes.
  EXPECT_EQ(rig.sheet.listModel()->entries(), notes(999));

  // After a failed save the menus stay shut; the jumps still work.
  rig.storeFails = true;
  rig.edits.push_back(note(5000));
  rig.model->edit(std::nullopt);
  // A change still pending once saving has ended is how the failed save shows.
  ASSERT_TRUE(waitUntil([&] { return rig.model->pending() && !rig.model->saving(); }));
  rig.list()->verticalScrollBar()->setValue(0);
  fixtures::pumpEvents(10);
  rig.clickAt(AnnotationCardDelegate::menuRect(rig.rowRect(0)).center());
  EXPECT_EQ(rig.openMenu(), nullptr);
  rig.clickAt(rig.rowRect(1).center() - QPoint(rig.rowRect(1).width() / 4, 0));
  ASSERT_TRUE(waitUntil([&] { return rig.closes == 2; }));
  // Row 1 is note 1, which starts at 10 ms. If no second jump came, value(1) would give 0 and fail
  // here without an out-of-range access.
  EXPECT_EQ(rig.seeks.value(1), 10);
}

TEST(AnnotationSheetList, TheStatisticsAreSelectableLinesThatFollowASave) {
  SheetRig rig({centre("c1", 0, 1000, {"小林"})});
  auto lines = [&] {
    QStringList texts;
    // Unlike the cards, the statistics lines are real labels, which is what makes their text
    // selectable. Hidden ones are skipped, as they no longer belong to a line on show.
    for (QLabel *label : rig.list()->findChildren<QLabel *>(QStringLiteral("annotation-statistics"))) {
      if (!label->isVisibleTo(rig.list())) continue;
      EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
      texts << label->text();
    }
    // findChildren() does not follow the order on screen, so the texts are sorted for a stable
    // comparison.
    texts.sort();
    return texts;
  };
  EXPECT_EQ(lines(), QStringList{"小林：C位 1.00秒；独唱 0.00秒；说唱 0.00秒；合唱 0.00秒；演唱去重 0.00秒；C位且演唱 0.00秒"});
  rig.edits.push_back(centre("c2", 2000, 3000, {"阿杰"}));
  rig.model->edit(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return rig.sheet.listModel()->entries().size() == 2; }));
  fixtures::pumpEvents(10);
  // The entries can be in the model before the labels for the new rows exist, so the labels are
  // polled separately.
  EXPECT_TRUE(waitUntil([&] { return lines().size() == 2; })) << lines().join("\n").toStdString();
  EXPECT_TRUE(lines().value(0).startsWith("小林") || lines().value(0).startsWith("阿杰"));
}
