#pragma once
// Answers the next real QFileDialog the app shows, from inside whatever event loop shows
// it (an awaited open() or a blocking exec()): the path is chosen in the dialog and the
// dialog accepted, or the dialog is cancelled when there is no path.
#include <optional>

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

namespace fixtures {

class FileDialogAnswer {
 public:
  explicit FileDialogAnswer(std::optional<QString> path) : path_(std::move(path)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { answerIfShown(); });
    timer_.start();
  }

  bool answered() const { return answered_; }
  // What the dialog showed before it was answered.
  QString title() const { return title_; }
  QStringList offered() const { return offered_; }
  QFileDialog::AcceptMode acceptMode() const { return mode_; }

 private:
  void answerIfShown() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      auto *dialog = qobject_cast<QFileDialog *>(w);
      if (!dialog || !dialog->isVisible()) continue;
      timer_.stop();
      answered_ = true;
      title_ = dialog->windowTitle();
      offered_ = dialog->selectedFiles();
      mode_ = dialog->acceptMode();
      if (path_) {
        dialog->selectFile(*path_);
        static_cast<QDialog *>(dialog)->accept();  // QFileDialog checks the choice first
      } else {
        dialog->reject();
      }
      return;
    }
  }

  std::optional<QString> path_;
  QTimer timer_;
  bool answered_ = false;
  QString title_;
  QStringList offered_;
  QFileDialog::AcceptMode mode_ = QFileDialog::AcceptOpen;
};

}  // namespace fixtures
