#pragma once
// Waiting for a file dialog without blocking the event loop.
#include <optional>

#include <QString>
#include <QCoroTask>

class QFileDialog;

// Opens `dialog` window-modal and waits for its answer: the first chosen path, or none
// when it was cancelled, answered with an empty path, or destroyed before it answered.
// The choice is read as the dialog finishes and the dialog is deleted later, so it must
// not delete itself on close (the waiting code would then never resume).
QCoro::Task<std::optional<QString>> chosenThroughFileDialog(QFileDialog *dialog);
