/*
 * Builds a new open-file dialog for each request and awaits the user's choice through
 * chosenThroughFileDialog.
 */
#include "infrastructure/media/file_dialog_video_picker.h"

#include <QApplication>
#include <QFileDialog>

#include "infrastructure/media/awaited_file_dialog.h"

FileDialogVideoPicker::FileDialogVideoPicker(QWidget *owner) : owner_(owner) {}

QCoro::Task<std::optional<QString>> FileDialogVideoPicker::pickPracticeVideo(std::optional<QString> dialogTitle) {
  // The QPointer turns null once the owner widget is destroyed, so a later call falls back to the
  // active window instead of a dangling parent.
  QWidget *owner = owner_ ? owner_.data() : QApplication::activeWindow();
  auto *dialog = new QFileDialog(owner);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(practiceVideoNameFilter());
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  if (dialogTitle && !dialogTitle->isEmpty()) {
    dialog->setWindowTitle(*dialogTitle);
  }
  co_return co_await chosenThroughFileDialog(dialog);
}
