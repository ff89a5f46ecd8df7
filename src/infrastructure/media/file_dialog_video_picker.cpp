#include "infrastructure/media/file_dialog_video_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QCoroSignal>

FileDialogVideoPicker::FileDialogVideoPicker(QWidget *owner) : owner_(owner) {}

QCoro::Task<std::optional<QString>> FileDialogVideoPicker::pickPracticeVideo(std::optional<QString> dialogTitle) {
  QWidget *owner = owner_ ? owner_.data() : QApplication::activeWindow();
  QPointer<QFileDialog> dialog = new QFileDialog(owner);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(practiceVideoNameFilter());
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  if (dialogTitle && !dialogTitle->isEmpty()) {
    dialog->setWindowTitle(*dialogTitle);
  }
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
  if (!dialog) {
    co_return std::nullopt;
  }
  const QStringList files = dialog->selectedFiles();
  dialog->deleteLater();
  if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) {
    co_return std::nullopt;
  }
  co_return files.first();
}
