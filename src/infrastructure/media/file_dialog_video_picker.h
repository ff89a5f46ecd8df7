#pragma once
// The video picker on the desktop: a modal open-file dialog that the caller awaits
// without blocking the event loop.
#include <QPointer>
#include <QWidget>

#include "core/ports/video_picker.h"

class FileDialogVideoPicker final : public VideoPicker {
 public:
  // The dialog belongs to `owner` when given, else to the active window at each call.
  explicit FileDialogVideoPicker(QWidget *owner = nullptr);

  QCoro::Task<std::optional<QString>> pickPracticeVideo(std::optional<QString> dialogTitle = std::nullopt) override;

 private:
  QPointer<QWidget> owner_;
};
