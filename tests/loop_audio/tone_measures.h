#pragma once
// Measures of a captured or rendered tone, interleaved stereo int16, over frames [from, to).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tone {

constexpr double kRate = 48000.0;

// A clip of a tone at `hz`, amplitude `amp`, a quarter period into its cycle at frame 0, so
// no frame is silent and a clip of whole periods loops without a step.
inline std::vector<int16_t> clip(uint32_t frames, double hz, double amp) {
  std::vector<int16_t> pcm(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<int16_t>(std::lrint(amp * std::cos(2 * M_PI * hz * i / kRate)));
    pcm[2 * i] = s;
    pcm[2 * i + 1] = s;
  }
  return pcm;
}

// 480, 720 and 1200 Hz together (a period of 200 frames): unlike a lone tone, a hard switch
// between two renderings of it at the same place jumps, since their partials' phases differ.
inline std::vector<int16_t> chord(uint32_t frames) {
  std::vector<int16_t> pcm(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = i / kRate;
    const double v = 6000 * std::cos(2 * M_PI * 480 * t) + 4000 * std::cos(2 * M_PI * 720 * t + 1) +
                     3000 * std::cos(2 * M_PI * 1200 * t + 2);
    pcm[2 * i] = static_cast<int16_t>(std::lrint(v));
    pcm[2 * i + 1] = pcm[2 * i];
  }
  return pcm;
}

// Frequency of the left channel from its rising zero crossings, placed between samples.
inline double frequency(const std::vector<int16_t> &pcm, size_t from, size_t to) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    const double a = pcm[2 * (i - 1)];
    const double b = pcm[2 * i];
    if (a < 0 && b >= 0) {
      const double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) {
        first = t;
      }
      last = t;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * kRate / (last - first);
}

// Largest change from one frame to the next, on either channel.
inline int largestStep(const std::vector<int16_t> &pcm, size_t from, size_t to) {
  int worst = 0;
  for (size_t i = from + 1; i < to; ++i) {
    for (size_t c = 0; c < 2; ++c) {
      worst = std::max(worst, std::abs(pcm[2 * i + c] - pcm[2 * (i - 1) + c]));
    }
  }
  return worst;
}

// The lowest peak level over windows of `window` frames: a gap or a dip shows as a low value.
inline int lowestPeak(const std::vector<int16_t> &pcm, size_t from, size_t to, size_t window = 120) {
  int lowest = 1 << 16;
  for (size_t w = from; w + window <= to; w += window) {
    int peak = 0;
    for (size_t i = w; i < w + window; ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(pcm[2 * i])));
    }
    lowest = std::min(lowest, peak);
  }
  return lowest;
}

}  // namespace tone
