/*
 * Tests the host from its command line to its window: how arguments are converted, what runHost
 * returns, and how the frameless window's resize band shares the mouse with the app's content. The
 * startup tests run the whole event loop, so their checks inside the loop are made from timers,
 * stored in local flags, and judged after runHost returns. The window tests open a HostWindow
 * directly and send mouse events to its native window, so the host sees each event before the
 * widgets do.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QProcess>
#include <QWindow>
#include <QTimer>

#include "host_main.h"
#include "local_files_channel.h"
#include "support/run_task.h"

TEST(HostStartup, ArgumentsArriveInOrderAsUtf8) {
  QByteArray a("--library"), b("练习 库"), bad("\xff\xfe" "x"), empty(""), longArg(40000, 'a');
  char program[] = "Kolvane";
  // Laid out like main's argv: six entries and a closing null. The program name is dropped, which
  // leaves the five arguments checked below.
  char *argv[] = {program, a.data(), b.data(), bad.data(), empty.data(), longArg.data(), nullptr};
  const std::vector<std::string> args = collectEntryArguments(6, argv);
  // The indexing below needs all five. Bad and empty arguments keep their place as empty strings,
  // so the ones after them do not shift.
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "--library");
  EXPECT_EQ(args[1], "练习 库");
  EXPECT_EQ(args[2], "") << "an argument that is not valid UTF-8 arrives empty";
  EXPECT_EQ(args[3], "");
  EXPECT_EQ(args[4].size(), 32767u) << "at most 32,767 code units are converted";
}

TEST(HostStartup, HandsArgumentsAndMessengerToTheAppThenExitsZeroOnClose) {
  HostSettings settings;
  settings.arguments = {"one", "二"};
  std::optional<AppLaunch> seen;
  // QPointer turns null when the widget is deleted, which the last check of this test relies on.
  QPointer<QWidget> content;
  bool hiddenBeforeFirstFrame = false;
  bool visibleAfter = false;
  bool channelsInstalled = false;
  AppEntryPoint entry = [&](AppLaunch launch) -> QWidget * {
    seen = launch;
    content = new QWidget;
    // Once the loop runs: check the window and close it through the channel.
    QTimer::singleShot(0, [&, messenger = launch.messenger] {
      // Fetched inside the loop, because the content only belongs to the host's window after the
      // entry function has returned it.
      QPointer<QWidget> window = content ? content->window() : nullptr;
      hiddenBeforeFirstFrame = window && !window->isVisible();
      // The window and messenger are captured by value, since the outer lambda's own copies are
      // gone when this fires 100 ms later. The delay gives the window time to appear.
      QTimer::singleShot(100, [&, window, messenger] {
        visibleAfter = window && window->isVisible();
        channelsInstalled = messenger->hasHandler(QStringLiteral("com.tessaroy.dance/window")) &&
                            messenger->hasHandler(kLocalFilesChannelName);
        // Closing through the channel is what ends the loop; without it runHost would not return.
        MethodChannel(messenger, QStringLiteral("com.tessaroy.dance/window")).invokeMethod(QStringLiteral("close"));
      });
    });
    return content;
  };
  // Blocks until the window has closed, so the flags below are final.
  EXPECT_EQ(runHost(settings, entry), 0);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->arguments, (std::vector<std::string>{"one", "二"}));
  EXPECT_NE(seen->messenger, nullptr);
  EXPECT_TRUE(hiddenBeforeFirstFrame);
  EXPECT_TRUE(visibleAfter);
  EXPECT_TRUE(channelsInstalled);
  EXPECT_TRUE(content.isNull()) << "the app's widgets are gone with the window";
}

// A null view from the entry function is reported as exit code 1, where a normal close gives 0.
TEST(HostStartup, ExitsOneWhenTheAppCannotMakeItsView) {
  bool called = false;
  AppEntryPoint entry = [&](AppLaunch) -> QWidget * {
    called = true;
    return nullptr;
  };
  EXPECT_EQ(runHost(HostSettings{}, entry), 1);
  EXPECT_TRUE(called);
}

TEST(HostStartup, ProgramExitsOneQuietlyWithoutADisplay) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Forces the X11 plugin onto a display number with no server behind it, whatever session the
  // tests run in. Wayland's variable is removed too, so the program cannot find a screen that way.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":65000"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KOLVANE_BIN_DIR "/Kolvane"), {QStringLiteral("--anything")});
  ASSERT_TRUE(process.waitForFinished(30000));
  // Qt aborts the process by default when its platform plugin cannot start, which would show here
  // as a crash exit. The program has to end by itself with code 1, and without Qt's usual message
  // on stderr.
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(process.readAllStandardError().isEmpty());
}

namespace {
// Counts the presses that reach the app's content. It does not call the base handler, so the event
// stays accepted and goes no further up to a parent.
class PressCounter : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent *) override { ++presses; }
};
}  // namespace

TEST(HostWindow, EdgesShowResizeCursorsAndTakeThePress) {
  PressCounter *content = nullptr;
  HostWindow window(HostSettings{}, [&](AppLaunch) -> QWidget * { return content = new PressCounter; });
  ASSERT_TRUE(window.open(QStringLiteral("Kolvane"), QPoint(10, 10), QSize(640, 360)));
  window.show();
  fixtures::pumpEvents(20);
  // Read after show(), since windowHandle() is null until the native window exists.
  QWindow *native = window.windowHandle();
  // `buttons` is the state after the event: left held for a press, none for a release. A move
  // names no button of its own.
  auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, native->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &event);
  };
  struct Row {
    QPointF pos;
    Qt::CursorShape shape;
  };
  // Points lie one or two pixels inside a 640 by 360 window, whose last pixel is (639, 359). The
  // four edge midpoints come first, then the corners: opposite corners share a diagonal, so (1, 1)
  // and (638, 358) expect the same cursor.
  const Row rows[] = {{{2, 180}, Qt::SizeHorCursor},    {{637, 180}, Qt::SizeHorCursor}, {{320, 1}, Qt::SizeVerCursor},
                      {{320, 358}, Qt::SizeVerCursor},  {{1, 1}, Qt::SizeFDiagCursor},   {{638, 358}, Qt::SizeFDiagCursor},
                      {{638, 1}, Qt::SizeBDiagCursor},  {{1, 358}, Qt::SizeBDiagCursor}};
  for (const Row &row : rows) {
    send(QEvent::MouseMove, row.pos, Qt::NoButton);
    EXPECT_EQ(native->cursor().shape(), row.shape) << row.pos.x() << "," << row.pos.y();
  }
  // Leaving the band has to put the arrow back; otherwise the last corner's cursor would stay over
  // the content.
  send(QEvent::MouseMove, {320, 180}, Qt::NoButton);
  EXPECT_EQ(native->cursor().shape(), Qt::ArrowCursor);

  send(QEvent::MouseButtonPress, {2, 180}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {2, 180}, Qt::NoButton);
  EXPECT_EQ(content->presses, 0) << "a press on the edge resizes, the app does not see it";
  // The counterpart to the edge press: the same event in the middle does reach the content, so the
  // zero above is not just a matter of undelivered events.
  send(QEvent::MouseButtonPress, {320, 180}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {320, 180}, Qt::NoButton);
  EXPECT_EQ(content->presses, 1);
}

// The band gives way to the controls it lies over: a button in the top-right corner
// and a scroll bar along the right edge take their presses; empty edges still resize.
TEST(HostWindow, ResizeBandLeavesButtonsAndScrollBarsTheirClicks) {
  QToolButton *close = nullptr;
  QScrollBar *scroll = nullptr;
  PressCounter *empty = nullptr;
  HostWindow window(HostSettings{}, [&](AppLaunch) -> QWidget * {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // Margins and spacing are zero throughout, so the button and the scroll bar touch the window's
    // edge and really lie under the resize band.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    empty = new PressCounter;
    // Stretches over the rest of the top row, which gives the test a stretch of top edge with no
    // control on it.
    bar->addWidget(empty, 1);
    close = new QToolButton;
    // In the 640 pixel wide window the button covers x 594 to 639, so all three points pressed
    // below fall on it.
    close->setFixedSize(46, 38);
    bar->addWidget(close);
    column->addLayout(bar);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addStretch(1);
    scroll = new QScrollBar(Qt::Vertical);
    // Covers x 630 to 639 below the top row, so the point (637, 200) used later is on the scroll
    // bar.
    scroll->setFixedWidth(10);
    body->addWidget(scroll);
    column->addLayout(body, 1);
    return content;
  });
  ASSERT_TRUE(window.open(QStringLiteral("Kolvane"), QPoint(10, 10), QSize(640, 360)));
  window.show();
  fixtures::pumpEvents(20);
  QWindow *native = window.windowHandle();
  auto send = [&](QEvent::Type type, QPointF pos) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, pos, native->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &event);
    // The host passes what it does not take on to the widget under the pointer, as Qt does.
    if (QWidget *under = window.childAt(pos.toPoint()); under && !event.isAccepted()) {
      // Position is translated to the child's own coordinates: with the button starting at x 594,
      // a window x of 638 becomes 44. The global position stays the same.
      QMouseEvent forwarded(type, under->mapFrom(&window, pos), native->mapToGlobal(pos), button, buttons, Qt::NoModifier);
      QCoreApplication::sendEvent(under, &forwarded);
    }
  };
  int clicks = 0;
  // A click needs both press and release on the button, so the count shows that neither was taken
  // by the band.
  QObject::connect(close, &QToolButton::clicked, [&clicks] { ++clicks; });
  // The corner, the right edge and the top edge of the button. In the window without controls,
  // (638, 1) shows the diagonal resize cursor.
  for (QPointF pos : {QPointF(638, 1), QPointF(638, 20), QPointF(620, 1)}) {
    send(QEvent::MouseMove, pos);
    EXPECT_NE(native->cursor().shape(), Qt::SizeBDiagCursor) << pos.x() << "," << pos.y();
    EXPECT_NE(native->cursor().shape(), Qt::SizeHorCursor) << pos.x() << "," << pos.y();
    send(QEvent::MouseButtonPress, pos);
    send(QEvent::MouseButtonRelease, pos);
  }
  EXPECT_EQ(clicks, 3) << "every press on the close button's outer edge presses it";
  send(QEvent::MouseMove, {637, 200});
  EXPECT_EQ(native->cursor().shape(), scroll->cursor().shape()) << "no resize cursor over the scroll bar";
  // Goes to the row's interior first, so the resize cursor has to come from entering the band
  // again.
  send(QEvent::MouseMove, {320, 20});
  send(QEvent::MouseMove, {320, 1});
  EXPECT_EQ(native->cursor().shape(), Qt::SizeVerCursor) << "the empty top edge still resizes";
  send(QEvent::MouseButtonPress, {320, 1});
  // The host accepted the press, so `send` did not forward it; had the host let it pass, the
  // widget under the pointer would have counted one.
  EXPECT_EQ(empty->presses, 0);
}
