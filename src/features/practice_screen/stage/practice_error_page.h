#pragma once
// The page shown instead of the stage while the pack cannot be opened: the message,
// retry, choosing the video again (when the pack is known) and the way back.
#include <QWidget>

class PracticeScreenState;
class QLabel;
class QPushButton;

class PracticeErrorPage : public QWidget {
  Q_OBJECT
 public:
  explicit PracticeErrorPage(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();

  QLabel *message() const { return message_; }
  QPushButton *retryButton() const { return retry_; }
  QPushButton *chooseButton() const { return choose_; }
  QPushButton *backButton() const { return back_; }

 private:
  PracticeScreenState *state_;
  QLabel *message_;
  QPushButton *retry_;
  QPushButton *choose_;
  QPushButton *back_;
};
