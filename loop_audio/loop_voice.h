#pragma once
// The voice that plays one looped PCM clip: a lead-in [start, frames) once, then
// [loopStart, frames) forever without a gap, at a speed ratio and a linear gain.
// At ratio 1 the output is the clip itself, sample for sample. At any other ratio the looped
// stream is fed through a real-time time-stretcher, so the speed changes and the pitch stays.
// It knows nothing of devices or threads; the owner renders it from the audio callback
// and fences every other call against that callback.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace RubberBand {
class RubberBandStretcher;
}

inline constexpr int32_t kLoopSampleRate = 48000;
inline constexpr int32_t kLoopChannels = 2;
inline constexpr int32_t kLoopBytesPerFrame = 4;
inline constexpr int32_t kLoopMaxFrames = 4'320'000;  // 90 s
inline constexpr float kLoopMaxRatio = 4.0f;

// 1 <= frames <= kLoopMaxFrames and 0 <= loopStartFrame < frames.
bool loopClipValid(int32_t frames, int32_t loopStartFrame) noexcept;

class LoopVoice {
public:
  // Output frames over which one path hands over to another (10 ms): from the plain copy to
  // the stretcher when the ratio leaves 1, back when it returns to 1.
  static constexpr uint32_t kHandOverFrames = 480;

  // pcm holds frames interleaved stereo frames; it is read in place and must outlive the voice.
  // The caller guarantees loopClipValid(frames, loopStartFrame) and startFrame < frames.
  // A new voice is stopped, at ratio 1 and gain 1. Making the stretcher may throw bad_alloc.
  LoopVoice(const int16_t *pcm, uint32_t frames, uint32_t loopStartFrame, uint32_t startFrame);
  ~LoopVoice();
  LoopVoice(const LoopVoice &) = delete;
  LoopVoice &operator=(const LoopVoice &) = delete;

  void setRunning(bool running) noexcept { running_ = running; }
  bool running() const noexcept { return running_; }

  // Accepts a finite ratio in (0, kLoopMaxRatio]; anything else changes nothing and gives false.
  // The next render applies it.
  bool setRatio(float ratio) noexcept;
  // Accepts any finite gain; anything else changes nothing and gives false.
  bool setGain(float gain) noexcept;

  // Writes frameCount stereo frames to out: silence while stopped, else the looped stream from
  // the position on, which then moves on by frameCount x ratio source frames.
  void render(int16_t *out, size_t frameCount) noexcept;

  // Source frames of the looped stream heard since the voice was made: the stretcher's own
  // delay is already taken off, so this is the frame that the output has reached.
  uint64_t framesConsumed() const noexcept { return heard_ >> 32; }
  // The clip frame being heard.
  uint32_t position() const noexcept {
    return foldPosition(startFrame_, framesConsumed(), frames_, loopStart_);
  }
  uint32_t startFrame() const noexcept { return startFrame_; }
  // Output frames by which the stretcher lags its input.
  uint32_t stretcherDelay() const noexcept;

  // The clip frame reached after consumed frames from start: start + consumed while that lies
  // inside the clip, else folded into [loopStart, frames).
  static uint32_t foldPosition(uint32_t start, uint64_t consumed, uint32_t frames,
                               uint32_t loopStart) noexcept;

private:
  enum class Path { Copy, Stretch };
  static constexpr size_t kBlock = 256;  // frames rendered at a time
  static_assert(kBlock < kHandOverFrames);

  void renderBlock(int16_t *out, size_t n) noexcept;
  void handOver(Path to) noexcept;
  void startStretcher() noexcept;
  void feedStretcher(size_t frames) noexcept;
  void copyInto(float *left, float *right, size_t n) noexcept;
  void stretchInto(float *left, float *right, size_t n) noexcept;
  void step(uint32_t &cursor, uint64_t count) const noexcept;

  const int16_t *pcm_;
  uint32_t frames_;
  uint32_t loopStart_;
  uint32_t startFrame_;
  uint32_t copyCursor_;   // clip frame the plain copy reads next
  uint32_t feedCursor_;   // clip frame the stretcher is fed next
  uint64_t heard_ = 0;    // stream frames heard, in units of 2^-32 frames
  uint64_t step_;         // heard advance per output frame at the set ratio, 2^-32 units
  double stretchRatio_ = 0;  // ratio the stretcher runs at; 0 while it is idle
  Path path_ = Path::Copy;
  Path fadingFrom_ = Path::Copy;
  uint32_t fadeLeft_ = 0;  // output frames of the hand-over still to mix
  float ratio_ = 1.0f;
  float gain_ = 1.0f;
  bool running_ = false;
  std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
  // Scratch: the stretcher's input, and both paths' output, one channel each.
  std::unique_ptr<float[]> scratch_;
};
