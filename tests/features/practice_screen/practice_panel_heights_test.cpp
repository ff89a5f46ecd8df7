// The practice screen's panels are sized from the window they open in: every control
// of the review and the take history lies inside the window at any height, and the
// plan and annotation panels take their share of it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "features/practice_screen/follow/follow_sheets.h"
#include "features/practice_screen/support/practice_feature_sheets.h"
#include "features/practice_screen/training/training_sheets.h"
#include "features/practice_screen/annotations/annotation_sheet.h"
#include "practice_screen_fixture.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_text_fit.h"

using fixtures::takeAt;
using fixtures::waitUntil;

namespace {

// Window heights, a 1280-wide window each; the short ones are where a panel sized from
// a taller monitor ran past the window's bottom.
constexpr int kHeights[] = {360, 420, 480, 560, 720, 1000};

// Waits for a visible widget of this type in a route that is still open. Widgets outside any route
// are skipped; with several matches the last one found wins. It returns a value, so it can only
// record a failure and hand back null, which the callers assert on.
template <typename W>
W *openOn(QWidget *host) {
  W *found = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    for (W *w : host->findChildren<W *>()) {
      if (KoModalRoute::of(w) && !KoModalRoute::of(w)->isFinished() && w->isVisible()) found = w;
    }
    return found != nullptr;
  }));
  return found;
}

// The widget is shown whole: no ancestor cuts it and it lies inside the window.
testing::AssertionResult shownWhole(const QWidget *w, const QWidget *window) {
  // A null widget is reported as missing, so callers can pass the result of a lookup without
  // checking it first.
  if (!w) return testing::AssertionFailure() << "missing";
  if (!w->isVisibleTo(window)) return testing::AssertionFailure() << w->objectName().toStdString() << " hidden";
  // Climbs from the widget to the window, cutting the rectangle to each ancestor and then moving
  // it into the parent's coordinates. A 40 high button at y 90 in a 100 high parent at the
  // window's top keeps only 90+10 of its 90+40, and so fails. The window must be an ancestor of
  // the widget, since that is where the loop ends.
  QRect clipped(QPoint(0, 0), w->size());
  for (const QWidget *at = w; at != window; at = at->parentWidget()) {
    clipped = clipped.intersected(QRect(QPoint(0, 0), at->size()));
    clipped.translate(at->pos());
  }
  const QRect whole(w->mapTo(window, QPoint(0, 0)), w->size());
  // The loop stops before the window itself, so its bounds are checked separately: a widget that
  // no ancestor cuts can still lie past the window's edge.
  if (clipped != whole || !window->rect().contains(whole)) {
    return testing::AssertionFailure() << w->objectName().toStdString() << " at " << whole.y() << "+" << whole.height()
                                       << " shows only " << clipped.y() << "+" << clipped.height() << " of a window "
                                       << window->height() << " high";
  }
  return testing::AssertionSuccess();
}

// Layouts settle through posted events, so the positions can be read only after some have run.
void resizeAndSettle(QWidget *host, int height) {
  host->resize(1280, height);
  fixtures::pumpEvents(20);
}

}  // namespace

TEST(PracticePanels, TheReviewKeepsEveryControlInsideTheWindowAndItsVideoGivesWayFirst) {
  fixtures::PracticeRig rig;
  QWidget *host = &rig.library.host;
  host->resize(1280, 720);
  host->show();
  const QString video = rig.library.sourceVideo(QStringLiteral("take.mp4"));
  // The panel opens at 720 and stays open through all the heights, so it has to follow a resize
  // and not just measure the window once. The task is kept so that its answer can be collected at
  // the end.
  QCoro::Task<std::optional<bool>> shown = showFollowReviewSheet(
      host, video, true, [&] { return std::make_unique<VideoPlayerAdapter>(std::nullopt, rig.services()); });
  FollowReviewBody *body = openOn<FollowReviewBody>(host);
  ASSERT_NE(body, nullptr);
  // The checks start only once the player is running, so the controls are measured with a video in
  // the panel.
  ASSERT_TRUE(waitUntil([&] { return body->player() && body->player()->isPlaying(); }));
  for (const int height : kHeights) {
    SCOPED_TRACE(height);
    resizeAndSettle(host, height);
    // These have to be visible whole at every height. The video area is left out on purpose: it is
    // the part that shrinks.
    for (const char *name : {"follow-review-close", "follow-review-compare", "follow-review-play", "follow-review-progress",
                             "follow-review-sound"}) {
      EXPECT_TRUE(shownWhole(body->findChild<QWidget *>(QString::fromLatin1(name)), host)) << name;
    }
    const QWidget *videoArea = body->findChild<QWidget *>(QStringLiteral("follow-review-video"));
    // From 420 up the video must keep more than 40 pixels; at 360 it only has to keep some height.
    EXPECT_GT(videoArea->height(), height >= 420 ? 40 : 0);
    // Where the window has room the panel is the share of it that the review takes.
    if (height >= 560) EXPECT_EQ(body->height(), int(host->height() * 0.72));
  }
  KoModalRoute::of(body)->dismiss();
  // Dismissing the route answers with no choice. The task is run to its end here, while the rig
  // that its player factory refers to still exists.
  EXPECT_FALSE(fixtures::runTask(std::move(shown)).has_value());
}

TEST(PracticePanels, TheTakeHistoryKeepsItsControlsInsideTheWindowInBothForms) {
  // The theme applies beyond this test, so the current one is kept and put back at the end.
  const KolvaneTheme desktopTheme = currentKolvaneTheme();
  KolvaneTheme mobileTheme = desktopTheme;
  // Only the platform differs between the two themes, and it alone decides whether the history
  // opens as a dialog or as a panel.
  mobileTheme.platform = ThemePlatform::Android;
  for (const bool desktop : {true, false}) {
    SCOPED_TRACE(desktop ? "dialog" : "panel");
    // The theme is applied before the history is shown, so each round opens in its own form.
    applyKolvaneTheme(nullptr, desktop ? desktopTheme : mobileTheme);
    fixtures::PracticeRig rig;
    QWidget *host = &rig.library.host;
    host->resize(1280, 720);
    host->show();
    QCoro::Task<std::optional<PracticeTake>> shown =
        showTakeHistorySheet(host, {}, 4096, {takeAt(1), takeAt(2), takeAt(3), takeAt(4), takeAt(5)});
    TakeHistoryBody *body = openOn<TakeHistoryBody>(host);
    ASSERT_NE(body, nullptr);
    for (const int height : kHeights) {
      SCOPED_TRACE(height);
      resizeAndSettle(host, height);
      EXPECT_TRUE(shownWhole(body->storageLine(), host));
      // Only the first take has to be whole, since a list of five cannot fit every height.
      // value(0) gives null for an empty list, which shownWhole reports as missing.
      EXPECT_TRUE(shownWhole(body->rows().value(0), host));
      // The close buttons belong to the dialog form. The panel is checked by its share instead,
      // 364 of a 560 high window, and only where there is room for it.
      if (desktop) {
        EXPECT_TRUE(shownWhole(host->findChild<QWidget *>(QStringLiteral("take-history-close")), host));
        EXPECT_TRUE(shownWhole(host->findChild<QWidget *>(QStringLiteral("ko-dialog-close")), host));
      } else if (height >= 560) {
        EXPECT_EQ(body->height(), int(host->height() * 0.65));
      }
    }
    KoModalRoute::of(body)->dismiss();
    EXPECT_FALSE(fixtures::runTask(std::move(shown)).has_value());
  }
  applyKolvaneTheme(nullptr, desktopTheme);
}

// A short list leaves the rest of the panel to the list's area (where the annotation
// sheet's statistics are), rather than squeezing it into what the list asks for.
TEST(PracticePanels, PlanAndAnnotationPanelsTakeTheirShareOfTheWindow) {
  fixtures::PracticeRig rig;
  QWidget *host = &rig.library.host;
  host->show();
  PracticeFeatureSheets sheets(host);
  // A single section makes the list ask for little height, so a panel sized from its content would
  // come out too low.
  QCoro::Task<std::optional<TrainingPlan>> plan =
      sheets.trainingPlan({PracticeSlot(QStringLiteral("s1"), QStringLiteral("副歌"), 0, 4000)}, std::nullopt);
  TrainingPlanSheet *planSheet = openOn<TrainingPlanSheet>(host);
  ASSERT_NE(planSheet, nullptr);
  AnnotationSheetRequest request;
  request.entries = {PracticeAnnotation(QStringLiteral("a1"), AnnotationKind::center, 1000, 5000, QStringLiteral("C位"),
                                        QStringLiteral("primary"), {QStringLiteral("小林")})};
  request.durationMs = 60000;
  request.sourceId = QStringLiteral("primary");
  // The request needs callbacks, but nothing is saved or sought here, so both end at once.
  request.onSave = [](QList<PracticeAnnotation>) -> QCoro::Task<void> { co_return; };
  request.onSeek = [](std::int64_t) -> QCoro::Task<void> { co_return; };
  for (const int height : {560, 720, 1000}) {
    SCOPED_TRACE(height);
    resizeAndSettle(host, height);
    // A 560 high window gives the plan 448; the annotation panel below takes 0.85 of it, 476.
    EXPECT_EQ(planSheet->height(), int(host->height() * 0.8));
  }
  // The plan is closed and its task finished before the annotations open, so only one panel is on
  // the host at a time.
  KoModalRoute::of(planSheet)->dismiss();
  EXPECT_FALSE(fixtures::runTask(std::move(plan)).has_value());

  QCoro::Task<void> annotations = sheets.annotations(request);
  AnnotationSheet *annotationSheet = openOn<AnnotationSheet>(host);
  ASSERT_NE(annotationSheet, nullptr);
  for (const int height : {560, 720, 1000}) {
    SCOPED_TRACE(height);
    resizeAndSettle(host, height);
    EXPECT_EQ(annotationSheet->height(), int(host->height() * 0.85));
  }
  KoModalRoute::of(annotationSheet)->dismiss();
  fixtures::runTask(std::move(annotations));
}

TEST(ProgressMatrixSheetWidget, RowNamesKeepToTwoLinesAndEndInAnEllipsisWhenCut) {
  const QStringList names{QStringLiteral("整段"), QStringLiteral("副歌第二遍的地板动作与转身连接部分"),
                          QStringLiteral("Chorus-two-floorwork-and-turn-into-the-bridge"), QStringLiteral("A 段 Verse")};
  // Only an id and a creation time are set besides the sections, which is all this sheet needs for
  // its row names.
  DancePack::Fields fields;
  fields.id = QStringLiteral("p");
  fields.createdAt = *LocalDateTime::fromFields(2026, 1, 1, 0, 0, 0);
  // The position in this list is also the number in the row label's object name, which the checks
  // use to find it.
  for (int i = 0; i < names.size(); ++i) fields.practiceSlots.append(PracticeSlot(QStringLiteral("s%1").arg(i), names[i], 0, 1000));
  ProgressMatrixSheet sheet(DancePack(fields), {});
  for (int i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    auto *label = sheet.findChild<QLabel *>(QStringLiteral("progress-row-%1").arg(i));
    ASSERT_NE(label, nullptr);
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    EXPECT_LE(lines.size(), 2);
    // The label's text carries its own line breaks, so each line is measured alone against the
    // label's width.
    for (const QString &line : lines) EXPECT_LE(koTextWidth(label->font(), line), label->width()) << line.toStdString();
    // The label must also ask for enough height, or a second line that fits in width would be cut
    // off below.
    EXPECT_GE(label->sizeHint().height(), QFontMetrics(label->font()).lineSpacing() * int(lines.size()));
    // A line break can take the place of a space, so both are removed before comparing, and spaces
    // are removed from the name as well: A 段 Verse is compared as A段Verse.
    const QString shown = QString(label->text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
    const bool whole = shown == QString(names[i]).remove(QLatin1Char(' '));
    // Holds in both directions: a cut name must end in the ellipsis, U+2026, and a whole one must
    // not.
    EXPECT_EQ(whole, !label->text().endsWith(QChar(0x2026)));
    // The full name stays available to assistive tools even when the label shows it cut.
    EXPECT_EQ(label->accessibleName(), names[i]);
  }
  // Names one row that stays whole and one that is cut, so the check in the loop cannot pass with
  // all the rows on the same side.
  EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("progress-row-0"))->text(), QStringLiteral("整段"));
  EXPECT_TRUE(sheet.findChild<QLabel *>(QStringLiteral("progress-row-1"))->text().endsWith(QChar(0x2026)));
}
