#include "loop_voice.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Stretcher = RubberBand::RubberBandStretcher;

constexpr uint64_t kUnit = uint64_t{1} << 32;
constexpr size_t kFeedMax = 1024;  // frames handed to the stretcher at a time
constexpr float kFloatScale = 32768.0f;

// The finer engine with its single short window: real time, no threads of its own. It keeps
// tones cleaner than the faster engine at a lower cost, with 27 ms of delay.
constexpr Stretcher::Options kStretchOptions =
    Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner |
    Stretcher::OptionWindowShort | Stretcher::OptionThreadingNever;

// The library logs nothing; the stretcher's own warnings are dropped.
class QuietLogger : public Stretcher::Logger {
public:
  void log(const char *) override {}
  void log(const char *, double) override {}
  void log(const char *, double, double) override {}
};

int16_t toSample(float value) noexcept {
  if (value >= 32767.0f) {
    return 32767;
  }
  if (value <= -32768.0f) {
    return -32768;
  }
  return static_cast<int16_t>(std::lrint(value));
}

uint64_t stepFor(float ratio) noexcept {
  const auto step = static_cast<uint64_t>(std::llround(static_cast<double>(ratio) * 0x1p32));
  return step > 0 ? step : 1;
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
                     uint32_t startFrame)
    : pcm_(pcm), frames_(frames), loopStart_(loopStartFrame), startFrame_(startFrame),
      copyCursor_(startFrame), feedCursor_(startFrame), step_(kUnit),
      stretcher_(std::make_unique<Stretcher>(kLoopSampleRate, kLoopChannels,
                                             std::make_shared<QuietLogger>(), kStretchOptions)),
      scratch_(std::make_unique<float[]>(2 * kFeedMax + 4 * kBlock)) {
  stretcher_->setMaxProcessSize(kFeedMax);
}

LoopVoice::~LoopVoice() = default;

bool LoopVoice::setRatio(float ratio) noexcept {
  if (!std::isfinite(ratio) || !(ratio > 0.0f) || ratio > kLoopMaxRatio) {
    return false;
  }
  ratio_ = ratio;
  return true;
}

bool LoopVoice::setGain(float gain) noexcept {
  if (!std::isfinite(gain)) {
    return false;
  }
  gain_ = gain;
  return true;
}

uint32_t LoopVoice::stretcherDelay() const noexcept {
  return static_cast<uint32_t>(stretcher_->getStartDelay());
}

uint32_t LoopVoice::foldPosition(uint32_t start, uint64_t consumed, uint32_t frames,
                                 uint32_t loopStart) noexcept {
  const uint64_t p = uint64_t{start} + consumed;
  if (p < frames) {
    return static_cast<uint32_t>(p);
  }
  return loopStart + static_cast<uint32_t>((p - frames) % (frames - loopStart));
}

void LoopVoice::step(uint32_t &cursor, uint64_t count) const noexcept {
  const uint32_t left = frames_ - cursor;
  if (count < left) {
    cursor += static_cast<uint32_t>(count);
  } else {
    cursor = loopStart_ + static_cast<uint32_t>((count - left) % (frames_ - loopStart_));
  }
}

void LoopVoice::render(int16_t *out, size_t frameCount) noexcept {
  if (!running_) {
    std::memset(out, 0, frameCount * kLoopBytesPerFrame);
    return;
  }
  while (frameCount > 0) {
    // A hand-over always ends on a block edge, so that the ratio is looked at again there.
    size_t n = std::min(frameCount, kBlock);
    if (fadeLeft_ > 0) {
      n = std::min<size_t>(n, fadeLeft_);
    }
    renderBlock(out, n);
    out += n * kLoopChannels;
    frameCount -= n;
  }
}

void LoopVoice::renderBlock(int16_t *out, size_t n) noexcept {
  if (fadeLeft_ == 0) {
    // n <= kBlock < kHandOverFrames, so a hand-over begun here never ends inside this block.
    if (path_ == Path::Copy && ratio_ != 1.0f) {
      handOver(Path::Stretch);
    } else if (path_ == Path::Stretch && ratio_ == 1.0f) {
      handOver(Path::Copy);
    }
  }
  if (path_ == Path::Stretch && ratio_ != 1.0f && static_cast<double>(ratio_) != stretchRatio_) {
    // A running stretcher changes speed in place, which keeps its phases continuous.
    stretchRatio_ = ratio_;
    stretcher_->setTimeRatio(1.0 / stretchRatio_);
    step_ = stepFor(ratio_);
  }

  if (path_ == Path::Copy && fadeLeft_ == 0 && gain_ == 1.0f) {
    // The clip itself, copied run by run: bit for bit.
    size_t left = n;
    while (left > 0) {
      const size_t run = std::min<size_t>(left, frames_ - copyCursor_);
      std::memcpy(out, pcm_ + size_t{copyCursor_} * 2, run * kLoopBytesPerFrame);
      out += run * 2;
      left -= run;
      step(copyCursor_, run);
    }
    heard_ += uint64_t{n} << 32;
    return;
  }

  float *inL = scratch_.get() + 2 * kFeedMax;
  float *inR = inL + kBlock;
  float *outL = inR + kBlock;
  float *outR = outL + kBlock;
  if (path_ == Path::Copy) {
    copyInto(inL, inR, n);
  } else {
    stretchInto(inL, inR, n);
  }
  if (fadeLeft_ > 0) {
    // Raised-cosine hand-over: the weights of both paths add up to one at every frame.
    if (fadingFrom_ == Path::Copy) {
      copyInto(outL, outR, n);
    } else {
      stretchInto(outL, outR, n);
    }
    const uint32_t done = kHandOverFrames - fadeLeft_;
    for (size_t i = 0; i < n; ++i) {
      const double t = (static_cast<double>(done + i) + 0.5) / kHandOverFrames;
      const auto w = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * t));
      inL[i] = inL[i] * w + outL[i] * (1.0f - w);
      inR[i] = inR[i] * w + outR[i] * (1.0f - w);
    }
    fadeLeft_ -= static_cast<uint32_t>(n);
  }
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = toSample(inL[i] * gain_);
    out[2 * i + 1] = toSample(inR[i] * gain_);
  }
  heard_ += path_ == Path::Copy ? uint64_t{n} << 32 : uint64_t{n} * step_;
}

void LoopVoice::handOver(Path to) noexcept {
  // Before the first frame there is nothing to hand over from.
  const bool fade = heard_ != 0;
  fadingFrom_ = path_;
  path_ = to;
  fadeLeft_ = fade ? kHandOverFrames : 0;
  heard_ &= ~(kUnit - 1);  // the new path starts on a whole frame
  if (to == Path::Stretch) {
    startStretcher();
  } else {
    copyCursor_ = position();
    if (!fade) {
      stretchRatio_ = 0;
    }
  }
}

void LoopVoice::startStretcher() noexcept {
  stretcher_->reset();
  stretchRatio_ = ratio_;
  step_ = stepFor(ratio_);
  stretcher_->setTimeRatio(1.0 / stretchRatio_);

  // The stretcher first takes the stream that led up to the position, then drops its own
  // delay from the output: from then on output frame k is source frame position + k x ratio.
  const uint64_t at = framesConsumed();
  const auto pad = static_cast<int64_t>(stretcher_->getPreferredStartPad());
  float *left = scratch_.get();
  float *right = left + kFeedMax;
  float *const channels[2] = {left, right};
  for (int64_t done = 0; done < pad;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(pad - done, kFeedMax));
    for (size_t i = 0; i < n; ++i) {
      const int64_t m = static_cast<int64_t>(at) - pad + done + static_cast<int64_t>(i);
      int64_t f = -1;
      if (m >= 0) {
        f = foldPosition(startFrame_, static_cast<uint64_t>(m), frames_, loopStart_);
      } else if (static_cast<int64_t>(startFrame_) + m >= 0) {
        f = static_cast<int64_t>(startFrame_) + m;  // before the start: the clip as it lies
      }
      left[i] = f < 0 ? 0.0f : static_cast<float>(pcm_[2 * f]) / kFloatScale;
      right[i] = f < 0 ? 0.0f : static_cast<float>(pcm_[2 * f + 1]) / kFloatScale;
    }
    stretcher_->process(channels, n, false);
    done += static_cast<int64_t>(n);
  }
  feedCursor_ = position();
  float *outL = scratch_.get() + 2 * kFeedMax + 2 * kBlock;
  float *outR = outL + kBlock;
  for (size_t skip = stretcher_->getStartDelay(); skip > 0;) {
    const size_t n = std::min(skip, kBlock);
    stretchInto(outL, outR, n);
    skip -= n;
  }
}

void LoopVoice::feedStretcher(size_t frames) noexcept {
  float *left = scratch_.get();
  float *right = left + kFeedMax;
  const size_t n = std::min(frames, kFeedMax);
  uint32_t f = feedCursor_;
  for (size_t i = 0; i < n; ++i) {
    left[i] = static_cast<float>(pcm_[2 * size_t{f}]) / kFloatScale;
    right[i] = static_cast<float>(pcm_[2 * size_t{f} + 1]) / kFloatScale;
    f = f + 1 == frames_ ? loopStart_ : f + 1;
  }
  feedCursor_ = f;
  float *const channels[2] = {left, right};
  stretcher_->process(channels, n, false);
}

void LoopVoice::copyInto(float *left, float *right, size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) {
    left[i] = static_cast<float>(pcm_[2 * size_t{copyCursor_}]);
    right[i] = static_cast<float>(pcm_[2 * size_t{copyCursor_} + 1]);
    copyCursor_ = copyCursor_ + 1 == frames_ ? loopStart_ : copyCursor_ + 1;
  }
}

void LoopVoice::stretchInto(float *left, float *right, size_t n) noexcept {
  // Each feed is what the stretcher asks for; a few rounds always yield a block. Should it
  // ever yield nothing, the rest of the block stays silent rather than the callback spinning.
  for (int round = 0; round < 64 && stretcher_->available() < static_cast<int>(n); ++round) {
    const size_t wanted = stretcher_->getSamplesRequired();
    feedStretcher(wanted > 0 ? wanted : kBlock);
  }
  float *const channels[2] = {left, right};
  const size_t got = stretcher_->retrieve(channels, n);
  for (size_t i = 0; i < got; ++i) {
    left[i] *= kFloatScale;
    right[i] *= kFloatScale;
  }
  std::fill(left + got, left + n, 0.0f);
  std::fill(right + got, right + n, 0.0f);
}
