// Figures for the loop audio library: what mixing costs the audio thread, and how exactly the
// output joins at the seams when captured from the real library through SDL's disk driver.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kolvane_loop_audio.h"
#include "loop_voice.h"

namespace {

std::vector<int16_t> noise(uint32_t frames) {
  std::vector<int16_t> pcm(size_t{frames} * 2);
  uint32_t state = 2024;
  for (auto &s : pcm) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<int16_t>((state >> 16) | 1u);  // odd, so no frame is ever silent
  }
  return pcm;
}

// Renders `seconds` of audio in device-sized blocks and returns the share of one core it took.
double mixingShare(const std::vector<int16_t> &pcm, uint32_t frames, float ratio, int seconds) {
  LoopVoice voice(pcm.data(), frames, frames / 5, 0);
  voice.setRunning(true);
  voice.setRatio(ratio);
  int16_t block[256 * 2];
  int64_t sink = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (int s = 0; s < seconds; ++s) {
    for (int b = 0; b < kLoopSampleRate / 256; ++b) {
      voice.render(block, 256);
      sink += block[b % 512];
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
  if (sink == 42) {
    std::puts("");
  }
  return took.count() / seconds;
}

struct SeamFigures {
  size_t frames = 0;    // frames compared
  size_t seams = 0;     // joins passed (lead-in to loop, and loop to loop)
  double atSeams = 0;   // largest deviation, in sample steps, next to a join
  double elsewhere = 0; // largest deviation away from the joins
  size_t wrong = 0;     // samples that deviate by more than rounding
};

// Plays a short clip through the real library and compares the capture with the ideal looped
// signal: [seek, frames) once, then [loopStart, frames) repeated, read at `ratio`.
bool captureSeams(float ratio, SeamFigures &fig) {
  constexpr uint32_t kFrames = 12000;
  constexpr uint32_t kLoopStart = 3000;
  constexpr uint32_t kSeek = 1500;
  char path[] = "/tmp/kolvane-loop-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    return false;
  }
  close(fd);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path, 1);
  AudioLoop *loop = loop_create(kFrames, kLoopStart);
  if (loop == nullptr) {
    std::remove(path);
    return false;
  }
  const std::vector<int16_t> pcm = noise(kFrames);
  std::copy(pcm.begin(), pcm.end(), reinterpret_cast<int16_t *>(loop_data(loop)));
  loop_seek(loop, kSeek);
  loop_rate(loop, ratio);
  loop_volume(loop, 1.0f);
  loop_running(loop, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  loop_running(loop, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  loop_release(loop);

  std::vector<int16_t> out;
  if (FILE *f = std::fopen(path, "rb")) {
    int16_t frame[2];
    while (std::fread(frame, sizeof frame, 1, f) == 1) {
      out.push_back(frame[0]);
      out.push_back(frame[1]);
    }
    std::fclose(f);
  }
  std::remove(path);

  size_t i = 0;
  while (i < out.size() / 2 && out[2 * i] == 0 && out[2 * i + 1] == 0) {
    ++i;
  }
  const size_t first = i;
  // The ideal signal: s(k) is the k-th frame played, s(k + t) the straight line to the next.
  auto frameAt = [&](uint64_t k) {
    return LoopVoice::foldPosition(kSeek, k, kFrames, kLoopStart);
  };
  uint64_t lastSeam = 0;
  for (; i < out.size() / 2; ++i) {
    if (out[2 * i] == 0 && out[2 * i + 1] == 0) {
      break;  // stopped
    }
    const double head = static_cast<double>(i - first) * ratio;
    const auto k = static_cast<uint64_t>(head);
    const double t = head - static_cast<double>(k);
    const uint32_t a = frameAt(k);
    const uint32_t b = frameAt(k + 1);
    const bool seam = b != a + 1;
    if (seam && k != lastSeam) {
      ++fig.seams;
      lastSeam = k;
    }
    for (int c = 0; c < 2; ++c) {
      const double ideal = pcm[2 * a + c] + (pcm[2 * b + c] - pcm[2 * a + c]) * t;
      const double dev = std::fabs(out[2 * i + c] - ideal);
      // Next to a join: reading across it, or on the loop start just after it.
      double &worst = seam || a == kLoopStart ? fig.atSeams : fig.elsewhere;
      worst = std::max(worst, dev);
      if (dev > (ratio == 1.0f ? 0.0 : 0.5 + 1e-3)) {
        ++fig.wrong;
      }
    }
  }
  fig.frames = i - first;
  return true;
}

}  // namespace

int main() {
  const uint32_t frames = 10 * kLoopSampleRate;
  const std::vector<int16_t> pcm = noise(frames);
  std::printf("loop audio mixing, one second of 48 kHz stereo in blocks of 256 frames:\n");
  for (float ratio : {1.0f, 0.75f}) {
    const double share = mixingShare(pcm, frames, ratio, 200);
    std::printf("  ratio %.2f: %8.1f us per second of audio = %.4f%% of one core\n", ratio,
                share * 1e6, share * 100.0);
  }
  std::printf("loop seams, real library through SDL's disk driver (12000-frame clip, loop from "
              "3000, seek 1500, 1.2 s):\n");
  for (float ratio : {1.0f, 0.75f}) {
    SeamFigures fig;
    if (!captureSeams(ratio, fig)) {
      std::printf("  ratio %.2f: no output device\n", ratio);
      continue;
    }
    std::printf("  ratio %.2f: %zu frames over %zu seams; seam error %zu samples "
                "(largest deviation at seams %.3f, elsewhere %.3f sample steps)\n",
                ratio, fig.frames, fig.seams, fig.wrong, fig.atSeams, fig.elsewhere);
  }
  return 0;
}
