// Fitting, mirroring, transform and opacity of the video frame widget.
#include <cmath>
#include <functional>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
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
      // A frame of the drawn size lands on whole pixels, unscaled: columns 10-49.
      {"one to one, left", {60, 20}, false, {}, 1.0, {10, 10}, Qt::red},
      {"one to one, right", {60, 20}, false, {}, 1.0, {49, 10}, Qt::blue},
      {"one to one, beside", {60, 20}, false, {}, 1.0, {9, 10}, Qt::black},
      {"one to one mirrored, left", {60, 20}, true, {}, 1.0, {10, 10}, Qt::blue},
      {"one to one mirrored, right", {60, 20}, true, {}, 1.0, {49, 10}, Qt::red},
      {"one to one translucent", {60, 20}, false, {}, 0.5, {10, 10}, halfRed},
      // Half a pixel off: rounded to columns 11-50.
      {"one to one, odd margin", {61, 20}, false, {}, 1.0, {50, 10}, Qt::blue},
      {"one to one, odd margin, beside", {61, 20}, false, {}, 1.0, {10, 10}, Qt::black},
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

// Paint events of one widget and the widgets inside it, with the region each repainted
// in the outer widget's coordinates.
struct Paints : QObject {
  QWidget *outer = nullptr;
  std::vector<QRect> rects;
  void watch(QWidget *widget) {
    outer = widget;
    widget->installEventFilter(this);
    for (QWidget *inner : widget->findChildren<QWidget *>()) inner->installEventFilter(this);
  }
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      const QPoint offset = static_cast<QWidget *>(watched)->mapTo(outer, QPoint());
      rects.push_back(static_cast<QPaintEvent *>(event)->rect().translated(offset));
    }
    return false;
  }
};

// A new frame in the old one's place repaints only the picture; an overlay that comes
// between frames is drawn even when no frame follows it.
TEST(VideoFrameWidgetTest, RepaintsThePictureForAFrameAndDrawsAnOverlayWithoutAnotherFrame) {
  VideoFrameWidget widget;
  widget.resize(120, 20);
  Paints paints;
  paints.watch(&widget);
  widget.setFrame(halves());
  widget.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.rects.empty(); }));
  paints.rects.clear();
  widget.setFrame(halves());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.rects.empty(); }));
  const QRect picture = widget.pictureRect().toAlignedRect();
  EXPECT_TRUE(picture.adjusted(-1, -1, 1, 1).contains(paints.rects.front())) << "repainted beyond the picture";

  // Frames in play, then an overlay and nothing after it.
  paints.rects.clear();
  for (int i = 0; i < 3; ++i) widget.setFrame(halves());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.rects.empty(); }));
  paints.rects.clear();
  QImage ghost(40, 20, QImage::Format_RGB32);
  ghost.fill(Qt::green);
  widget.setOverlay(ghost, 1.0, Qt::white);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.rects.empty(); }, 5000)) << "the overlay was never drawn";
  EXPECT_EQ(paints.rects.back(), widget.rect());
  EXPECT_EQ(drawnAt(widget, {60, 10}), QColor(Qt::green));
}

// The widget below the frames: filled green, its paints counted.
struct Ground : QWidget {
  int paints = 0;
  void paintEvent(QPaintEvent *) override {
    ++paints;
    QPainter(this).fillRect(rect(), Qt::green);
  }
};

// An opaque frame drawn one to one repaints its own pixels alone: the widget below is not
// painted for it, and the window still shows both. Whatever lets the widget below show
// through or around the picture paints it with every frame.
TEST(VideoFrameWidgetTest, AFrameDrawnOpaqueAndOneToOneLeavesTheWidgetBelowUnpainted) {
  QImage withAlpha = halves().convertToFormat(QImage::Format_ARGB32);
  QImage ghost(40, 20, QImage::Format_RGB32);
  ghost.fill(Qt::white);
  struct Case {
    const char *name;
    std::function<void(VideoFrameWidget &)> setUp;
    QImage frame;
    bool groundPainted;
    QColor atLeft;  // column 45, inside the picture's left half
  };
  const Case cases[] = {
      {"opaque, one to one", [](VideoFrameWidget &) {}, halves(), false, Qt::red},
      {"mirrored", [](VideoFrameWidget &w) { w.setMirrored(true); }, halves(), false, Qt::blue},
      {"translucent", [](VideoFrameWidget &w) { w.setOpacity(0.5); }, halves(), true, QColor(128, 128, 0)},
      {"moved", [](VideoFrameWidget &w) { w.setContentTransform(QTransform::fromTranslate(1, 0)); }, halves(), true,
       Qt::red},
      {"under an overlay", [&](VideoFrameWidget &w) { w.setOverlay(ghost, 0.0, Qt::white); }, halves(), true, Qt::red},
      {"a frame with alpha", [](VideoFrameWidget &) {}, withAlpha, true, Qt::red},
      {"a frame scaled into place", [](VideoFrameWidget &) {}, halves().scaled(20, 10), true, Qt::red},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ground ground;
    ground.resize(120, 20);
    auto *widget = new VideoFrameWidget(&ground);
    widget->resize(120, 20);
    c.setUp(*widget);
    widget->setFrame(c.frame);
    ground.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ground));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ground.paints > 0; }));
    Paints paints;
    paints.watch(widget);
    ground.paints = 0;
    widget->setFrame(c.frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.rects.empty(); }));
    // The widget below is painted first, in the same pass as the frame.
    EXPECT_EQ(ground.paints > 0, c.groundPainted);
    const QImage window = ground.screen()->grabWindow(ground.winId()).toImage();
    EXPECT_EQ(window.pixelColor(20, 10), QColor(Qt::green)) << "beside the picture";
    const QColor left = window.pixelColor(45, 10);
    EXPECT_NEAR(left.red(), c.atLeft.red(), 3);
    EXPECT_NEAR(left.green(), c.atLeft.green(), 3);
    EXPECT_NEAR(left.blue(), c.atLeft.blue(), 3);
  }
  // Mirrored while shown: the covered picture is drawn again, flipped.
  Ground ground;
  ground.resize(120, 20);
  auto *widget = new VideoFrameWidget(&ground);
  widget->resize(120, 20);
  widget->setFrame(halves());
  ground.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ground));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ground.paints > 0; }));
  widget->setMirrored(true);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ground.screen()->grabWindow(ground.winId()).toImage().pixelColor(45, 10) == QColor(Qt::blue); }))
      << "the mirrored frame was never drawn";
}

}  // namespace
