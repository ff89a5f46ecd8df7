// Fitting, mirroring, transform and opacity of the video frame widget.
#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "ui/widgets/video_frame_widget.h"

namespace {

// Left half red, right half blue.
QImage halves() {
  QImage image(40, 20, QImage::Format_RGBX8888);
  QPainter p(&image);
  p.fillRect(0, 0, 20, 20, Qt::red);
  p.fillRect(20, 0, 20, 20, Qt::blue);
  return image;
}

QColor drawnAt(VideoFrameWidget &widget, QPoint point) {
  QImage canvas(widget.size(), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::black);
  widget.render(&canvas);
  return canvas.pixelColor(point);
}

TEST(VideoFrameWidgetTest, DrawsTheFrameFittedMirroredMovedAndTranslucent) {
  struct Case {
    const char *name;
    QSize size;
    bool mirrored;
    QTransform transform;
    qreal opacity;
    QPoint point;
    QColor expected;
  };
  const QColor halfRed(128, 0, 0);
  const Case cases[] = {
      {"left half", {200, 100}, false, {}, 1.0, {40, 50}, Qt::red},
      {"right half", {200, 100}, false, {}, 1.0, {160, 50}, Qt::blue},
      {"mirrored left", {200, 100}, true, {}, 1.0, {40, 50}, Qt::blue},
      {"mirrored right", {200, 100}, true, {}, 1.0, {160, 50}, Qt::red},
      {"letterbox above the picture", {200, 200}, false, {}, 1.0, {40, 20}, Qt::black},
      {"letterboxed picture", {200, 200}, false, {}, 1.0, {40, 100}, Qt::red},
      {"moved right", {200, 100}, false, QTransform::fromTranslate(100, 0), 1.0, {160, 50}, Qt::red},
      {"moved, then mirrored about the picture", {200, 100}, true, QTransform::fromTranslate(100, 0), 1.0,
       {160, 50}, Qt::blue},
      {"translucent", {200, 100}, false, {}, 0.5, {40, 50}, halfRed},
      {"invisible", {200, 100}, false, {}, 0.0, {40, 50}, Qt::black},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VideoFrameWidget widget;
    widget.resize(c.size);
    widget.setFrame(halves());
    widget.setMirrored(c.mirrored);
    widget.setContentTransform(c.transform);
    widget.setOpacity(c.opacity);
    const QColor got = drawnAt(widget, c.point);
    EXPECT_NEAR(got.red(), c.expected.red(), 3);
    EXPECT_NEAR(got.green(), c.expected.green(), 3);
    EXPECT_NEAR(got.blue(), c.expected.blue(), 3);
  }
}

TEST(VideoFrameWidgetTest, DrawsNothingWithoutAFrame) {
  VideoFrameWidget widget;
  widget.resize(100, 100);
  EXPECT_TRUE(widget.pictureRect().isEmpty());
  EXPECT_EQ(drawnAt(widget, {50, 50}), QColor(Qt::black));
}

// The box a player renders its frames for: the shown widget's size (zoom included), none
// while hidden, unless another widget draws the frames and lends its box.
TEST(VideoFrameWidgetTest, ReportsTheBoxItsFramesAreDrawnInto) {
  VideoFrameWidget widget;
  std::vector<QSize> reported;
  widget.setBoxListener([&](QSize box) { reported.push_back(box); });
  widget.resize(200, 100);
  widget.show();
  const double ratio = widget.devicePixelRatioF();
  const QSize shown(int(std::ceil(200 * ratio)), int(std::ceil(100 * ratio)));
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), shown);
  widget.setContentTransform(QTransform::fromScale(2, 2));
  EXPECT_EQ(reported.back(), shown * 2);
  widget.setContentTransform(QTransform());
  widget.hide();
  EXPECT_TRUE(reported.back().isEmpty());
  widget.setBorrowedBox(QSize(640, 360));
  EXPECT_EQ(reported.back(), QSize(640, 360));
  widget.setBorrowedBox({});
  EXPECT_TRUE(reported.back().isEmpty());
  // Shown again, its own size counts, not a lent box.
  widget.setBorrowedBox(QSize(640, 360));
  widget.show();
  EXPECT_EQ(reported.back(), shown);
}

}  // namespace
