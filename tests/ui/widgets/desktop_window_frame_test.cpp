/*
 * Checks the window bar by sending mouse events to its buttons and drag area and comparing the
 * commands that arrive at a recording handler. Fixture wires a messenger, the recorder and a shown
 * frame together; the handler notes each method name and gives back whatever answer the test has
 * set. Tests read the recorded list straight after a gesture, without running the event loop, so a
 * command has to be delivered during the event itself. Geometry is read only after events have
 * been pumped, because layouts settle there.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "support/run_task.h"
#include "ui/widgets/desktop_window_frame.h"
#include "ui/widgets/ko_overlay.h"

namespace {

// The methods stand in order of arrival. A test may change the answer between two clicks, and the
// next call gets the new one.
struct Recorder {
  QStringList methods;
  MethodResult answer = MethodResult::success();
};

// The messenger is declared before the frame, which holds a pointer to it, so the frame is
// destroyed first. The handler captures this, so a Fixture must stay where it was built.
struct Fixture {
  BinaryMessenger messenger;
  Recorder recorder;
  DesktopWindowFrame frame{&messenger, new QWidget};
  explicit Fixture(int width = 900) {
    // The channel object is a temporary. The handler has to live on in the messenger after this
    // statement, or no later click would be recorded.
    MethodChannel(&messenger, kWindowChannelName).setMethodCallHandler([this](MethodCall call) -> QCoro::Task<MethodResult> {
      recorder.methods << call.method;
      EXPECT_FALSE(call.arguments.isValid()) << "window commands carry no arguments";
      co_return recorder.answer;
    });
    frame.resize(width, 500);
    frame.show();
    // Lets the show and layout events through, so that positions and sizes are final when a test
    // begins.
    fixtures::pumpEvents(5);
  }
  QWidget *dragArea() { return frame.findChild<QWidget *>(QStringLiteral("window-drag-area")); }
  // Buttons are found by object name, "window-close" for "close". An unknown command gives null.
  QAbstractButton *control(const char *command) {
    return frame.findChild<QAbstractButton *>(QStringLiteral("window-") + QLatin1String(command));
  }
};

// What a real double click delivers: press, release, double click, release.
void doubleClick(QWidget *widget, QPoint pos) {
  // On a widget, QTest's double click delivers just the double-click event, so the first click and
  // the last release are sent separately.
  QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

}  // namespace

TEST(DesktopWindowFrame, ControlsSendTheirCommands) {
  Fixture f;
  struct Row {
    const char *command;
    const char *label;
  };
  const Row rows[] = {{"minimize", "最小化"}, {"maximize", "最大化或还原"}, {"close", "关闭窗口"}};
  // Starts below 0 so that a first button at x = 0 still counts as further right.
  int left = -1;
  for (const Row &row : rows) {
    QAbstractButton *button = f.control(row.command);
    ASSERT_NE(button, nullptr) << row.command;
    EXPECT_EQ(button->accessibleName(), QString::fromUtf8(row.label));
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_EQ(button->size(), QSize(46, 38));
    EXPECT_GT(button->x(), left) << "left to right";
    left = button->x();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The clicks followed the table, so this list proves one command for each click and none
  // besides.
  EXPECT_EQ(f.recorder.methods, (QStringList{"minimize", "maximize", "close"}));
  EXPECT_EQ(f.frame.bar()->height(), 38);
}

TEST(DesktopWindowFrame, BarGesturesAndButtonsNeverMix) {
  Fixture f;
  QWidget *area = f.dragArea();
  const QPoint name(60, 19);  // over the product name

  QTest::mouseClick(area, Qt::RightButton, {}, name);
  EXPECT_EQ(f.recorder.methods, QStringList{"menu"});
  // Cleared after each gesture, so that every comparison sees only what its own gesture sent.
  f.recorder.methods.clear();
  QTest::mouseClick(f.control("minimize"), Qt::RightButton);
  EXPECT_TRUE(f.recorder.methods.isEmpty()) << "a right click on a button sends nothing";

  doubleClick(area, QPoint(area->width() - 30, 19));
  // Two presses on the bar give one command: the first click alone sends nothing.
  EXPECT_EQ(f.recorder.methods, QStringList{"maximize"});
  f.recorder.methods.clear();
  doubleClick(f.control("minimize"), QPoint(20, 19));
  // The button takes the second press as a click of its own, so two commands arrive.
  EXPECT_EQ(f.recorder.methods, (QStringList{"minimize", "minimize"}));
  EXPECT_FALSE(f.recorder.methods.contains("maximize")) << "a double click on a button only presses it";
  f.recorder.methods.clear();

  // A drag starts once the pointer has moved a little; one call per drag.
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(300, 19));
  // Built by hand so that the move reports the left button as held. It lies 30 pixels right of the
  // press.
  QMouseEvent move(QEvent::MouseMove, QPointF(330, 22), area->mapToGlobal(QPointF(330, 22)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(area, &move);
  // Still the same drag: this second move must not send the command again.
  QMouseEvent further(QEvent::MouseMove, QPointF(360, 25), area->mapToGlobal(QPointF(360, 25)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(area, &further);
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(360, 25));
  EXPECT_EQ(f.recorder.methods, QStringList{"drag"});
}

TEST(DesktopWindowFrame, ErrorAnswersAndMissingHostChangeNothing) {
  Fixture f;
  f.recorder.answer = MethodResult::error(QStringLiteral("bad"), QStringLiteral("Unknown window command"));
  QTest::mouseClick(f.control("maximize"), Qt::LeftButton);
  f.recorder.answer = MethodResult::notImplemented();
  QTest::mouseClick(f.control("close"), Qt::LeftButton);
  EXPECT_EQ(f.recorder.methods, (QStringList{"maximize", "close"}));
  // The close button only sends its command. The frame does not close itself, whatever the answer
  // is.
  EXPECT_TRUE(f.frame.isVisible());

  // Without a messenger there is nobody to tell, and a click must simply do nothing.
  DesktopWindowFrame alone(nullptr, new QWidget);
  alone.show();
  QTest::mouseClick(alone.findChild<QAbstractButton *>(QStringLiteral("window-close")), Qt::LeftButton);
  EXPECT_TRUE(alone.isVisible());
}

TEST(DesktopWindowFrame, NarrowWindowKeepsTheButtons) {
  Fixture f(260);
  // QRect::right() is x + width - 1, so a button that ends at the edge of 260 gives 259.
  EXPECT_EQ(f.control("close")->geometry().right(), 259);
  EXPECT_EQ(f.control("minimize")->width(), 46);
  EXPECT_EQ(f.dragArea()->width(), 260 - 3 * 46);
  f.frame.resize(120, 500);
  fixtures::pumpEvents(5);
  // The three buttons want 3 * 46 = 138 of the 120 pixels, so nothing is left for the drag area
  // and each button gets 120 / 3 = 40.
  EXPECT_EQ(f.dragArea()->width(), 0) << "the name and tagline give way first";
  EXPECT_EQ(f.control("close")->width(), 40) << "then the buttons lose space";
}

TEST(DesktopWindowFrame, BarStaysUsableWhileADialogIsOpen) {
  Fixture f;
  auto dialog = showKoModal(f.frame.child(), [](KoModalRoute *) {
    auto *content = new QWidget;
    content->setMinimumSize(300, 200);
    return content;
  }, false);
  fixtures::pumpEvents(5);
  auto *route = f.frame.findChild<KoModalRoute *>();
  ASSERT_NE(route, nullptr);
  // The dialog's barrier begins below the bar, so it does not cover the window buttons.
  EXPECT_GE(route->mapTo(&f.frame, QPoint(0, 0)).y(), DesktopWindowFrame::kBarHeight);
  QTest::mouseClick(f.control("minimize"), Qt::LeftButton);
  EXPECT_EQ(f.recorder.methods, QStringList{"minimize"});
  // The dialog must be ended before its task is awaited, or runTask would wait until its time
  // limit.
  route->dismiss();
  fixtures::runTask(std::move(dialog));
}
