// The review panel and the take history on the overlay of a shown window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/completion.h"
#include "features/practice_screen/follow/follow_sheets.h"
#include "features/practice_screen/follow/take_history_text.h"
#include "practice_screen_fixture.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_overlay.h"

using fixtures::takeAt;
using fixtures::waitUntil;

namespace {

// Holds the answer of a dialog. A dismissed dialog ends with an empty value, so done is kept apart
// to tell "closed without an answer" from "still open".
template <typename T>
struct Watched {
  bool done = false;
  std::optional<T> value;
};

// Runs beside the test and stores the answer when the dialog closes. The shared pointer is taken
// by value, so the coroutine keeps the result alive even if the test returns early. The value is
// written before done, so a test that sees done can read it.
template <typename T>
QCoro::Task<void> watchInto(QCoro::Task<std::optional<T>> task, std::shared_ptr<Watched<T>> out) {
  out->value = co_await std::move(task);
  out->done = true;
}

// Waits until the host has a body of type W whose dialog is still open; finished ones are skipped,
// as they may linger in the widget tree. On a timeout it records a failure and returns null, so
// callers assert on the result before they use it.
template <typename W>
W *open(fixtures::PracticeRig &rig) {
  W *found = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    for (W *w : rig.library.host.findChildren<W *>()) {
      if (KoModalRoute::of(w) && !KoModalRoute::of(w)->isFinished()) found = w;
    }
    return found != nullptr;
  }));
  return found;
}

TEST(FollowReviewSheet, AMissingFileShowsItsPathAndCannotCompare) {
  fixtures::PracticeRig rig;
  rig.library.host.show();
  const QString missing = rig.library.dir.filePath(QStringLiteral("gone.mp4"));
  auto out = std::make_shared<Watched<bool>>();
  watchInto<bool>(showFollowReviewSheet(&rig.library.host, missing, true,
                                        [&] { return std::make_unique<VideoPlayerAdapter>(std::nullopt, rig.services()); }),
                  out);
  FollowReviewBody *body = open<FollowReviewBody>(rig);
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(waitUntil([&] { return body->error().has_value(); }));
  EXPECT_EQ(*body->error(), QStringLiteral("找不到录像文件：") + missing);
  EXPECT_FALSE(body->compareButton()->isEnabled());
  // The file is checked before a player is made, so the factory's adapter never gets here.
  EXPECT_EQ(body->player(), nullptr);
  KoModalRoute::of(body)->dismiss();
  ASSERT_TRUE(waitUntil([&] { return out->done; }));
  // Dismissing gives no answer at all, which differs from an answer of false.
  EXPECT_FALSE(out->value.has_value());
}

TEST(FollowReviewSheet, PlaysMutedFromTheStartAndCompareAnswersTrue) {
  fixtures::PracticeRig rig;
  rig.library.host.show();
  const QString video = rig.library.sourceVideo(QStringLiteral("take.mp4"));
  auto out = std::make_shared<Watched<bool>>();
  watchInto<bool>(showFollowReviewSheet(&rig.library.host, video, true,
                                        [&] { return std::make_unique<VideoPlayerAdapter>(std::nullopt, rig.services()); }),
                  out);
  FollowReviewBody *body = open<FollowReviewBody>(rig);
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(waitUntil([&] { return body->player() && body->player()->isPlaying(); }));
  EXPECT_TRUE(body->player()->muted());
  // The rig's log records the player's calls, which shows that playback was sent to the start.
  EXPECT_TRUE(rig.log->contains(QStringLiteral("seek 0")));
  EXPECT_EQ(body->soundButton()->toolTip(), QStringLiteral("打开声音"));
  QTest::mouseClick(body->soundButton(), Qt::LeftButton);
  // Waited for, since the mute change need not have taken effect when the click returns.
  ASSERT_TRUE(waitUntil([&] { return !body->player()->muted(); }));
  EXPECT_EQ(body->soundButton()->toolTip(), QStringLiteral("静音"));
  ASSERT_TRUE(body->compareButton()->isEnabled());
  QTest::mouseClick(body->compareButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return out->done; }));
  EXPECT_EQ(out->value, true);
}

TEST(TakeHistorySheet, DeletesShrinkItsListAndItCannotCloseWhileOneRuns) {
  fixtures::PracticeRig rig;
  rig.library.host.show();
  // Each delete waits on a completion that the test resolves later, which holds the sheet in its
  // busy state for as long as the checks need. The copy in the vector and the one in the coroutine
  // share their state, so completing the first resumes the second.
  std::vector<Completion<bool>> answers;
  QStringList asked;
  TakeDeleteCallback remove = [&](PracticeTake take) -> QCoro::Task<bool> {
    asked << take.id();
    Completion<bool> answer;
    answers.push_back(answer);
    co_return co_await answer;
  };
  auto out = std::make_shared<Watched<PracticeTake>>();
  watchInto<PracticeTake>(showTakeHistorySheet(&rig.library.host, remove, 4096, {takeAt(1), takeAt(2), takeAt(3)}), out);
  TakeHistoryBody *body = open<TakeHistoryBody>(rig);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->height(), 358);
  ASSERT_EQ(body->rows().size(), 3);
  EXPECT_EQ(body->storageLine()->text(), takeHistoryStorageLine(4096, 3));

  // While a delete runs nothing can be pressed and the dialog stays.
  QTest::mouseClick(body->deleteButtons().at(0), Qt::LeftButton);
  // The callback has already run when the click returns, so nothing needs to be waited for here.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(body->busy());
  for (QToolButton *b : body->deleteButtons()) EXPECT_FALSE(b->isEnabled());
  for (QPushButton *r : body->rows()) EXPECT_FALSE(r->isEnabled());
  // maybePop asks the dialog whether it may close, and a running delete makes it refuse.
  EXPECT_FALSE(KoModalRoute::of(body)->maybePop());
  // A delete that fails (or is cancelled) leaves the list.
  answers[0].complete(false);
  ASSERT_TRUE(waitUntil([&] { return !body->busy(); }));
  EXPECT_EQ(body->takes().size(), 3);

  QTest::mouseClick(body->deleteButtons().at(0), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 2u);
  answers[1].complete(true);
  ASSERT_TRUE(waitUntil([&] { return !body->busy() && body->takes().size() == 2; }));
  // The failed delete left take_1 in the first row, so the second click asks for the same take
  // again.
  EXPECT_EQ(asked, (QStringList{"take_1", "take_1"}));
  // One take fewer makes the body 96 lower: 358 becomes 262.
  EXPECT_EQ(body->height(), 262);
  // The figure stays as handed in; the count follows the list.
  EXPECT_EQ(body->storageLine()->text(), takeHistoryStorageLine(4096, 2));
  ASSERT_EQ(body->rows().size(), 2);

  // A tap picks the row's take.
  QTest::mouseClick(body->rows().at(1), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return out->done; }));
  ASSERT_TRUE(out->value.has_value());
  EXPECT_EQ(out->value->id(), QStringLiteral("take_3"));
}

TEST(TakeHistorySheet, EmptyHistorySaysSo) {
  fixtures::PracticeRig rig;
  rig.library.host.show();
  auto out = std::make_shared<Watched<PracticeTake>>();
  // The delete callback can be empty because a history without takes has no row to delete.
  watchInto<PracticeTake>(showTakeHistorySheet(&rig.library.host, {}, 0, {}), out);
  TakeHistoryBody *body = open<TakeHistoryBody>(rig);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->height(), 100);
  EXPECT_NE(body->findChild<QLabel *>(QStringLiteral("take-history-empty")), nullptr);
  KoModalRoute::of(body)->dismiss();
  ASSERT_TRUE(waitUntil([&] { return out->done; }));
  EXPECT_FALSE(out->value.has_value());
}

}  // namespace
