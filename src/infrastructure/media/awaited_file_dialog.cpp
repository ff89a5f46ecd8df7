/*
 * Lets a coroutine wait for a file dialog by completing one shared answer from the dialog's
 * signals.
 */
#include "infrastructure/media/awaited_file_dialog.h"

#include <QFileDialog>

#include "core/completion.h"

QCoro::Task<std::optional<QString>> chosenThroughFileDialog(QFileDialog *dialog) {
  Completion<std::optional<QString>> answer;
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) mutable {
    const QStringList files = dialog->selectedFiles();
    const bool chosen = result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty();
    answer.complete(chosen ? std::optional<QString>(files.first()) : std::nullopt);
    dialog->deleteLater();
  });
  // Its owner may take it down while it is open.
  QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
  dialog->open();
  co_return co_await answer;
}
