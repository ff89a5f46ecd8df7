#pragma once
// Where each JPEG frame of a cut clip sits in frames.mjpg and when it is shown.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <QString>

class LoopFrameIndex {
 public:
  // A frames.txt that cannot describe frames.mjpg.
  class FormatError : public std::runtime_error {
   public:
    explicit FormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
  };

  // text: one "{seconds} {size}" line per frame; mjpgLength: the length of frames.mjpg;
  // offsetMs: how far the clip's origin lies after the first packet time 0.
  static LoopFrameIndex parse(const QString &text, int64_t mjpgLength, int64_t offsetMs);

  // Frame times in ms relative to the origin (pre-roll frames are negative), non-decreasing.
  const std::vector<int64_t> &times() const { return times_; }
  // Byte offsets of the frames; one more entry than frames, from 0 to the file's length.
  const std::vector<int64_t> &offsets() const { return offsets_; }
  int frameCount() const { return static_cast<int>(times_.size()); }

  // The frame on show at t ms after the origin: the last one whose time is at most t, at least 0.
  int frameAt(int64_t t) const;

 private:
  LoopFrameIndex() = default;
  std::vector<int64_t> times_;
  std::vector<int64_t> offsets_;
};
