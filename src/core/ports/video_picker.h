#pragma once
// Lets the user choose one practice video from the file system.
#include <optional>

#include <QString>
#include <QStringList>
#include <QCoroTask>

class VideoPicker {
 public:
  virtual ~VideoPicker() = default;

  // Shows the open-file dialog for one video, titled `dialogTitle` when given (the
  // platform's default title otherwise). The chosen file's path, or none when the user
  // cancelled; an empty path counts as cancelled.
  virtual QCoro::Task<std::optional<QString>> pickPracticeVideo(std::optional<QString> dialogTitle = std::nullopt) = 0;
};

// The video extensions the dialog offers, in lower case.
QStringList practiceVideoExtensions();

// The dialog's name filter: one pattern per extension that matches its name in any
// letter case ("Clip.MP4", "clip.mp4", "clip.Mp4").
QString practiceVideoNameFilter();
