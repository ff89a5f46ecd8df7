#pragma once
// The voice that plays one looped PCM clip: a lead-in [start, frames) once, then
// [loopStart, frames) forever without a gap, at a frequency ratio and a linear gain.
// It knows nothing of devices or threads; the owner renders it from the audio callback
// and fences every other call against that callback.
#include <cstddef>
#include <cstdint>

inline constexpr int32_t kLoopSampleRate = 48000;
inline constexpr int32_t kLoopChannels = 2;
inline constexpr int32_t kLoopBytesPerFrame = 4;
inline constexpr int32_t kLoopMaxFrames = 4'320'000;  // 90 s
inline constexpr float kLoopMaxRatio = 4.0f;

// 1 <= frames <= kLoopMaxFrames and 0 <= loopStartFrame < frames.
bool loopClipValid(int32_t frames, int32_t loopStartFrame) noexcept;

class LoopVoice {
public:
  // pcm holds frames interleaved stereo frames; it is read in place and must outlive the voice.
  // The caller guarantees loopClipValid(frames, loopStartFrame) and startFrame < frames.
  // A new voice is stopped, at ratio 1 and gain 1.
  LoopVoice(const int16_t *pcm, uint32_t frames, uint32_t loopStartFrame, uint32_t startFrame) noexcept;

  void setRunning(bool running) noexcept { running_ = running; }
  bool running() const noexcept { return running_; }

  // Accepts a finite ratio in (0, kLoopMaxRatio]; anything else changes nothing and gives false.
  bool setRatio(float ratio) noexcept;
  // Accepts any finite gain; anything else changes nothing and gives false.
  bool setGain(float gain) noexcept;

  // Writes frameCount stereo frames to out: silence while stopped, else the clip from the read
  // head on, which then moves on by frameCount x ratio source frames.
  void render(int16_t *out, size_t frameCount) noexcept;

  // Source frames the read head has passed since the voice was made.
  uint64_t framesConsumed() const noexcept { return consumed_; }
  // The frame under the read head, folded into the clip.
  uint32_t position() const noexcept {
    return foldPosition(startFrame_, consumed_, frames_, loopStart_);
  }
  uint32_t startFrame() const noexcept { return startFrame_; }

  // The clip frame reached after consumed frames from start: start + consumed while that lies
  // inside the clip, else folded into [loopStart, frames).
  static uint32_t foldPosition(uint32_t start, uint64_t consumed, uint32_t frames,
                               uint32_t loopStart) noexcept;

private:
  void advance(uint64_t count) noexcept;
  void copyRun(int16_t *out, size_t frameCount) noexcept;

  const int16_t *pcm_;
  uint32_t frames_;
  uint32_t loopStart_;
  uint32_t startFrame_;
  uint32_t cursor_;       // clip frame under the read head
  uint32_t fraction_ = 0; // read head past cursor_, in units of 2^-32 frames
  uint64_t step_;         // read head advance per output frame, in units of 2^-32 frames
  uint64_t consumed_ = 0;
  float gain_ = 1.0f;
  bool running_ = false;
};
