#include "loop_voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint64_t kUnitStep = uint64_t{1} << 32;

int16_t toSample(float value) noexcept {
  if (value >= 32767.0f) {
    return 32767;
  }
  if (value <= -32768.0f) {
    return -32768;
  }
  return static_cast<int16_t>(std::lrint(value));
}

}  // namespace

bool loopClipValid(int32_t frames, int32_t loopStartFrame) noexcept {
  // frames - 1 as unsigned catches frames <= 0 as well as frames above the limit.
  if (static_cast<uint32_t>(frames) - 1u > static_cast<uint32_t>(kLoopMaxFrames - 1)) {
    return false;
  }
  return loopStartFrame >= 0 && loopStartFrame < frames;
}

LoopVoice::LoopVoice(const int16_t *pcm, uint32_t frames, uint32_t loopStartFrame,
                     uint32_t startFrame) noexcept
    : pcm_(pcm), frames_(frames), loopStart_(loopStartFrame), startFrame_(startFrame),
      cursor_(startFrame), step_(kUnitStep) {}

bool LoopVoice::setRatio(float ratio) noexcept {
  if (!std::isfinite(ratio) || !(ratio > 0.0f) || ratio > kLoopMaxRatio) {
    return false;
  }
  const auto step = static_cast<uint64_t>(std::llround(static_cast<double>(ratio) * 0x1p32));
  step_ = step > 0 ? step : 1;
  return true;
}

bool LoopVoice::setGain(float gain) noexcept {
  if (!std::isfinite(gain)) {
    return false;
  }
  gain_ = gain;
  return true;
}

uint32_t LoopVoice::foldPosition(uint32_t start, uint64_t consumed, uint32_t frames,
                                 uint32_t loopStart) noexcept {
  const uint64_t p = uint64_t{start} + consumed;
  if (p < frames) {
    return static_cast<uint32_t>(p);
  }
  return loopStart + static_cast<uint32_t>((p - frames) % (frames - loopStart));
}

void LoopVoice::advance(uint64_t count) noexcept {
  consumed_ += count;
  const uint32_t left = frames_ - cursor_;
  if (count < left) {
    cursor_ += static_cast<uint32_t>(count);
  } else {
    cursor_ = loopStart_ + static_cast<uint32_t>((count - left) % (frames_ - loopStart_));
  }
}

// Ratio 1, gain 1, no fraction: the output is the clip itself, copied run by run.
void LoopVoice::copyRun(int16_t *out, size_t frameCount) noexcept {
  while (frameCount > 0) {
    const size_t run = std::min<size_t>(frameCount, frames_ - cursor_);
    std::memcpy(out, pcm_ + size_t{cursor_} * 2, run * kLoopBytesPerFrame);
    out += run * 2;
    frameCount -= run;
    advance(run);
  }
}

void LoopVoice::render(int16_t *out, size_t frameCount) noexcept {
  if (!running_) {
    std::memset(out, 0, frameCount * kLoopBytesPerFrame);
    return;
  }
  if (step_ == kUnitStep && fraction_ == 0 && gain_ == 1.0f) {
    copyRun(out, frameCount);
    return;
  }
  for (size_t i = 0; i < frameCount; ++i) {
    // The frame after the last one is the loop start, so the interpolation never reads past
    // the clip and both joins (lead-in to loop, loop to loop) stay continuous.
    const uint32_t next = cursor_ + 1 == frames_ ? loopStart_ : cursor_ + 1;
    const int16_t *a = pcm_ + size_t{cursor_} * 2;
    const int16_t *b = pcm_ + size_t{next} * 2;
    const float t = static_cast<float>(fraction_) * 0x1p-32f;
    const float left = static_cast<float>(a[0]) + static_cast<float>(b[0] - a[0]) * t;
    const float right = static_cast<float>(a[1]) + static_cast<float>(b[1] - a[1]) * t;
    out[2 * i] = toSample(left * gain_);
    out[2 * i + 1] = toSample(right * gain_);
    const uint64_t head = uint64_t{fraction_} + step_;
    fraction_ = static_cast<uint32_t>(head);
    if ((head >> 32) != 0) {
      advance(head >> 32);
    }
  }
}
