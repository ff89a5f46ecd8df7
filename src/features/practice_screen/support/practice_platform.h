#pragma once
// How the practice screen meets the desktop: which keys reach its shortcuts, when a
// text field holds the focus, and when the window counts as gone (minimised or
// hidden; losing the focus to a file dialog does not count).
#include <functional>

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;
class PracticeScreenState;

// The focused widget takes typed text: a line edit, text edit, spin box or editable
// combo box that is not read-only.
bool practiceFocusIsEditableText();
// A dialog or panel of the kit is open on the layer the page lies on.
bool practiceModalIsOpen(const QWidget *page);

// Hands every key press and release of the application to the state's shortcut
// handler; a handled key goes no further. Remove it by deleting it.
class PracticeKeyFilter : public QObject {
  Q_OBJECT
 public:
  explicit PracticeKeyFilter(PracticeScreenState *state, QObject *parent = nullptr);
  ~PracticeKeyFilter() override;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QPointer<PracticeScreenState> state_;
};

// Tells the state when the page's window is minimised or hidden, or the application
// is suspended or hidden. Follows the page into whichever window it is shown in.
class PracticeInactivityWatch : public QObject {
  Q_OBJECT
 public:
  PracticeInactivityWatch(QWidget *page, PracticeScreenState *state);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void attach();
  void report();

  QPointer<QWidget> page_;
  QPointer<PracticeScreenState> state_;
  QPointer<QWindow> window_;
};
