#pragma once
// Camera angles and zoom: adding an angle, switching the reference to it, its focus.
#include <chrono>
#include <optional>

#include <QString>
#include <QCoroTask>

#include "core/records/video_focus.h"

class PracticeScreenState;

class AnglesPart {
 public:
  explicit AnglesPart(PracticeScreenState &screen) : screen_(screen) {}
  AnglesPart(const AnglesPart &) = delete;
  AnglesPart &operator=(const AnglesPart &) = delete;

  // Adds an angle video labelled `label`; not switched to. A failure is a notice.
  QCoro::Task<void> pick(QString label);
  // Reopens the reference on the angle (none: the main video); a failure is a notice.
  QCoro::Task<void> switchTo(std::optional<QString> angleId);
  // The stored focus of what the reference shows; none while another file is open.
  std::optional<VideoFocus> referenceFocus() const;
  QCoro::Task<void> saveFocus(std::optional<VideoFocus> focus);
  // Opens `path` in the reference and restores position, speed, mute and playing.
  QCoro::Task<void> reopenReference(QString path, std::chrono::milliseconds position, double speed, bool muted,
                                    bool play);

 private:
  QCoro::Task<void> switchOrThrow(std::optional<QString> angleId);

  PracticeScreenState &screen_;
};
