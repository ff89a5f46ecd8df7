// The desktop side of the practice screen: the application-wide key filter and the
// window states that count as leaving practice.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "features/practice_screen/support/practice_platform.h"
#include "practice_screen_fixture.h"

using fixtures::PracticeRig;
using fixtures::waitUntil;

namespace {

// Two things are checked apart: the real focus query against live widgets, and the routing of
// Space, for which the rig's own editingText flag is set by hand to match each focus change.
TEST(PracticePlatform, KeysReachTheShortcutsExceptWhileTypingInAField) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *button = new QPushButton("x");
  auto *field = new QLineEdit;
  layout->addWidget(button);
  layout->addWidget(field);
  window.show();
  // windowHandle() is null until the widget has a native window, and the key events below are sent
  // to that handle.
  ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
  PracticeKeyFilter filter(&state);
  rig.editingText = false;

  // The state asks the desktop whether a text field has the focus.
  button->setFocus();
  EXPECT_FALSE(practiceFocusIsEditableText());
  field->setFocus();
  EXPECT_TRUE(practiceFocusIsEditableText());
  field->setReadOnly(true);
  EXPECT_FALSE(practiceFocusIsEditableText());
  field->setReadOnly(false);

  button->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  // Sent to the native window, the key takes Qt's normal route to whichever widget has the focus.
  QCoreApplication::sendEvent(window.windowHandle(), &press);
  fixtures::ManualTimers::settle();
  EXPECT_TRUE(state.playing());

  // Typed into the field, the space is text and playback goes on.
  field->setFocus();
  rig.editingText = true;
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QCoreApplication::sendEvent(window.windowHandle(), &typed);
  fixtures::ManualTimers::settle();
  EXPECT_TRUE(state.playing());
  // Exactly one space: the key typed into the field arrives once, and the earlier shortcut press
  // left nothing there.
  EXPECT_EQ(field->text(), " ");
}

TEST(PracticePlatform, MinimisingTheWindowPausesButLosingTheFocusDoesNot) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  QWidget window;
  auto *page = new QWidget(&window);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.windowHandle() != nullptr; }));
  // The watch gets a child page, while the minimise signal below comes from the top-level window's
  // handle.
  new PracticeInactivityWatch(page, &state);

  rig.player().playing_ = true;
  // Emitting the signal by hand leaves the real application state alone. A pause that must not
  // happen cannot be waited for, so pending work is settled before the check.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  fixtures::ManualTimers::settle();
  EXPECT_TRUE(state.playing()) << "a file dialog taking the focus stopped practice";

  emit window.windowHandle()->visibilityChanged(QWindow::Minimized);
  ASSERT_TRUE(waitUntil([&] { return !state.playing(); }));

  // Set to playing again because the minimise step paused it; otherwise the last wait would pass
  // at once.
  rig.player().playing_ = true;
  emit qGuiApp->applicationStateChanged(Qt::ApplicationSuspended);
  ASSERT_TRUE(waitUntil([&] { return !state.playing(); }));
}

}  // namespace
