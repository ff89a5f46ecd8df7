// The zoomable view's geometry: fitting, applying a stored focus and reading it back.
#include <gtest/gtest.h>

#include "features/practice_screen/angles/zoom_math.h"

namespace {

TEST(ZoomMath, FitsTheVideoIntoTheViewport) {
  EXPECT_EQ(zoom::contentSize(QSizeF(1600, 900), 16.0 / 9), QSizeF(1600, 900));
  // The wider viewport is limited by its height: 800 x 16 / 9 is about 1422 wide, leaving bars at
  // the sides.
  EXPECT_EQ(zoom::contentSize(QSizeF(1600, 800), 16.0 / 9), QSizeF(800 * 16.0 / 9, 800));
  const QSizeF portrait = zoom::contentSize(QSizeF(1600, 900), 0.5625);
  EXPECT_DOUBLE_EQ(portrait.width(), 900 * 0.5625);
  EXPECT_DOUBLE_EQ(portrait.height(), 900);
}

// A focus holds fractions of the fitted video plus a scale. Here the video fills the stage, so the
// point is (1200, 450); at scale 2 the shift is 800 - 2 x 1200 = -1600 across and 450 - 2 x 450 =
// -450 down.
TEST(ZoomMath, AFocusThreeQuartersAcrossAtTwiceComesBackAsStored) {
  const QSizeF stage(1600, 900);
  const VideoFocus focus(0.75, 0.5, 2.0);
  const std::optional<QTransform> t = zoom::transformForFocus(stage, 16.0 / 9, focus);
  ASSERT_TRUE(t);
  // The focus point lands in the middle of the stage.
  EXPECT_EQ(t->map(QPointF(0.75 * 1600, 0.5 * 900)), QPointF(800, 450));
  const zoom::FocusReport back = zoom::focusForTransform(stage, 16.0 / 9, *t);
  ASSERT_TRUE(back.report);
  ASSERT_TRUE(back.focus);
  EXPECT_DOUBLE_EQ(back.focus->x(), 0.75);
  EXPECT_DOUBLE_EQ(back.focus->y(), 0.5);
  EXPECT_DOUBLE_EQ(back.focus->scale(), 2.0);
}

TEST(ZoomMath, PortraitFocusKeepsThePartOfTheVideoCentredWhenTheStageResizes) {
  const VideoFocus focus(0.25, 0.6, 3.0);
  for (const QSizeF stage : {QSizeF(1600, 900), QSizeF(1200, 500), QSizeF(700, 1000)}) {
    const QSizeF content = zoom::contentSize(stage, 0.5625);
    // The fractions count from the video's edge, not the stage's, so the side bar is added first.
    // On 1600 x 900 the video is 506.25 wide, the bar 546.875, and the point lies at 546.875 +
    // 126.5625 = 673.4375.
    const QPointF point((stage.width() - content.width()) / 2 + 0.25 * content.width(),
                        (stage.height() - content.height()) / 2 + 0.6 * content.height());
    const QTransform t = *zoom::transformForFocus(stage, 0.5625, focus);
    const QPointF centre = t.map(point);
    EXPECT_NEAR(centre.x(), stage.width() / 2, 1e-9);
    EXPECT_NEAR(centre.y(), stage.height() / 2, 1e-9);
    const zoom::FocusReport back = zoom::focusForTransform(stage, 0.5625, t);
    ASSERT_TRUE(back.focus);
    EXPECT_NEAR(back.focus->x(), 0.25, 1e-12);
    EXPECT_NEAR(back.focus->y(), 0.6, 1e-12);
  }
}

TEST(ZoomMath, AScaleOf102OrBelowIsTheFullView) {
  const QSizeF stage(1600, 900);
  EXPECT_FALSE(zoom::isZoomed(QTransform::fromScale(1.02, 1.02)));
  EXPECT_TRUE(zoom::isZoomed(QTransform::fromScale(1.03, 1.03)));
  // A true report without a focus means "clear what is stored". That differs from a false report,
  // which gives the caller nothing to store.
  const zoom::FocusReport at = zoom::focusForTransform(stage, 16.0 / 9, QTransform(1.02, 0, 0, 1.02, -10, -5));
  EXPECT_EQ(at, (zoom::FocusReport{true, std::nullopt})) << "the stored focus is removed";
  const zoom::FocusReport above = zoom::focusForTransform(stage, 16.0 / 9, QTransform(1.021, 0, 0, 1.021, -10, -5));
  EXPECT_TRUE(above.focus);
}

TEST(ZoomMath, WithoutAUsableAspectRatioOrViewportNothingIsAppliedOrStored) {
  const QTransform zoomed(2, 0, 0, 2, -800, -450);
  // A missing, zero, negative or NaN ratio gives no fitted size to measure against, so neither
  // direction produces a result.
  for (const std::optional<double> aspect : {std::optional<double>(), std::optional<double>(0.0),
                                             std::optional<double>(-1.0), std::optional<double>(NAN)}) {
    EXPECT_FALSE(zoom::transformForFocus(QSizeF(1600, 900), aspect, VideoFocus(0.5, 0.5, 2)));
    EXPECT_FALSE(zoom::focusForTransform(QSizeF(1600, 900), aspect, zoomed).report);
  }
  EXPECT_FALSE(zoom::transformForFocus(QSizeF(0, 900), 1.5, std::nullopt));
  // With usable geometry, no focus still yields a transform, the identity, so the caller can tell
  // "show the full view" from "cannot apply yet".
  EXPECT_EQ(*zoom::transformForFocus(QSizeF(1600, 900), 1.5, std::nullopt), QTransform()) << "none is the identity";
}

TEST(ZoomMath, ReadBackClampsToTheVideoAndTheScaleRange) {
  const QSizeF stage(1600, 900);
  // Panned far past the right edge and zoomed beyond 4x.
  const zoom::FocusReport r = zoom::focusForTransform(stage, 16.0 / 9, QTransform(5, 0, 0, 5, -100000, 1000));
  ASSERT_TRUE(r.focus);
  EXPECT_DOUBLE_EQ(r.focus->x(), 1.0);
  EXPECT_DOUBLE_EQ(r.focus->y(), 0.0);
  EXPECT_DOUBLE_EQ(r.focus->scale(), 4.0);
}

}  // namespace
