// Figures for the loop audio library: what the voice costs the audio thread at each speed, the
// stretcher's delay, how the stretcher's engines compare in cost and sound at the practice
// speeds, and how the output joins at the seams when captured from the real library through
// SDL's disk driver.
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kolvane_loop_audio.h"
#include "loop_voice.h"

namespace {

using Stretcher = RubberBand::RubberBandStretcher;
constexpr double kRate = 48000.0;
constexpr size_t kBlock = 256;

// CPU time of the calling thread, not wall time: waits and other processes are left out, but so is
// work done on other threads. The code measured with it must therefore run on this thread.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Something like a song: a chord with a bass line and a drum hit every half second.
float songAt(int64_t i) {
  // Positions before the start are silent. stretched() asks for them when it primes the stretcher.
  if (i < 0) {
    return 0.0f;
  }
  const double t = static_cast<double>(i) / kRate;
  double v = 0;
  const double chord[] = {220.0, 277.18, 329.63, 440.0};
  for (size_t k = 0; k < 4; ++k) {
    v += 0.08 * std::sin(2 * M_PI * chord[k] * t + static_cast<double>(k));
  }
  // The bass changes note every 24000 frames: 55 Hz for frames 0 to 23999, 73.42 Hz for 24000 to
  // 47999, then again from the start.
  v += 0.12 * std::sin(2 * M_PI * (i / 24000 % 2 == 0 ? 55.0 : 73.42) * t);
  const double hit = static_cast<double>(i % 24000) / kRate;
  // The noise is a hash of the frame number, so a frame gives the same sample in every run.
  // Sixteen bits of the hash, 0 to 65535, are mapped to the range from -1 to just under 1.
  const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
  const double noise = static_cast<double>((h >> 8) & 0xffff) / 32768.0 - 1.0;
  v += std::exp(-hit * 60) * (0.4 * std::sin(2 * M_PI * 60 * hit) + 0.2 * noise);
  return static_cast<float>(v);
}

std::vector<int16_t> songClip(uint32_t frames) {
  std::vector<int16_t> pcm(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // There is no clamp because the song stays below full scale: at most 0.32 from the chord, 0.12
    // from the bass and about 0.52 from the hit, 0.96 in all. Louder parts in songAt() would
    // overflow the 16-bit sample.
    pcm[2 * i] = static_cast<int16_t>(std::lrint(songAt(i) * 32767.0f));
    pcm[2 * i + 1] = pcm[2 * i];
  }
  return pcm;
}

struct Cost {
  double share = 0;    // of one core, per second of output
  double firstMs = 0;  // the first block of 256 frames (5.3 ms of sound), which primes the stretcher
};

// The library's own voice, rendered in device-sized blocks on this thread.
Cost voiceCost(const std::vector<int16_t> &pcm, uint32_t frames, float ratio, int seconds) {
  LoopVoice voice(pcm.data(), frames, frames / 5, 0);
  voice.setRunning(true);
  voice.setRatio(ratio);
  int16_t block[kBlock * 2];
  int64_t sink = 0;
  Cost cost;
  const double begin = threadSeconds();
  // 60 s make 60 * 48000 / 256 = 11250 blocks. The first one is timed on its own and also counts
  // in the total.
  for (int b = 0; b < seconds * 48000 / static_cast<int>(kBlock); ++b) {
    voice.render(block, kBlock);
    if (b == 0) {
      cost.firstMs = (threadSeconds() - begin) * 1e3;
    }
    // One sample of each block goes into a sum that is tested after the loop, so the compiler
    // can't drop the rendering as unused.
    sink += block[b % 512];
  }
  cost.share = (threadSeconds() - begin) / seconds;
  if (sink == 42) {
    std::puts("");
  }
  return cost;
}

// A stretcher run the way the voice runs it: primed with the stream before the start, its delay
// dropped, then pulled in blocks of 256 frames. Gives the mono output.
std::vector<float> stretched(Stretcher::Options engine, double speed,
                             const std::function<float(int64_t)> &source, size_t frames,
                             Cost &cost, size_t &delay) {
  // The last argument is the time ratio, the inverse of the speed: 0.5 gives 2.0, twice as much
  // output as input. OptionThreadingNever keeps the work on this thread, where threadSeconds() can
  // see it.
  Stretcher s(48000, 2,
              Stretcher::OptionProcessRealTime | Stretcher::OptionThreadingNever | engine,
              1.0 / speed);
  // Must come before the first process() call, and must match the size of the input buffers and
  // the upper clamp below.
  s.setMaxProcessSize(1024);
  const auto pad = static_cast<int64_t>(s.getPreferredStartPad());
  delay = s.getStartDelay();
  std::vector<float> inL(1024);
  std::vector<float> inR(1024);
  std::vector<float> outL(kBlock);
  std::vector<float> outR(kBlock);
  float *const in[2] = {inL.data(), inR.data()};
  float *const out[2] = {outL.data(), outR.data()};
  // The stream begins `pad` frames before the clip, so the source is called with negative
  // positions and has to accept them.
  int64_t next = -pad;
  size_t skip = delay;
  std::vector<float> result;
  const double begin = threadSeconds();
  while (result.size() < frames) {
    // Until the delay is dropped, a block and the delay must both be ready, so that a full block
    // is left after the drop. With a delay of 1000 frames the first round waits for 1256, later
    // rounds for 256.
    while (s.available() < static_cast<int>(kBlock + skip)) {
      // The lower bound of 1 keeps the loop moving if the stretcher asks for no input while too
      // little output is ready; the upper bound is the buffer size.
      const size_t n = std::clamp<size_t>(s.getSamplesRequired(), 1, 1024);
      for (size_t i = 0; i < n; ++i) {
        inL[i] = inR[i] = source(next + static_cast<int64_t>(i));
      }
      s.process(in, n, false);
      next += static_cast<int64_t>(n);
    }
    while (skip > 0) {
      // The delay goes out in pieces of at most 256 frames, the size of the output buffers, which
      // are overwritten each time.
      skip -= s.retrieve(out, std::min(skip, kBlock));
    }
    const size_t got = s.retrieve(out, kBlock);
    if (result.empty()) {
      cost.firstMs = (threadSeconds() - begin) * 1e3;
    }
    // Both channels carry the same signal, so the left one is enough. Whole blocks are added, so
    // the result can be a little longer than asked: 144000 frames end as 563 blocks, 144128
    // frames.
    result.insert(result.end(), outL.begin(), outL.begin() + static_cast<std::ptrdiff_t>(got));
  }
  cost.share = (threadSeconds() - begin) / (static_cast<double>(frames) / kRate);
  return result;
}

// Share of one second's energy (Hann window) that lies off the chord's partials (+-8 Hz), in dB:
// the smearing and phasiness a stretcher adds to held notes.
double offPartialDb(const std::vector<float> &x, size_t from, const std::vector<double> &partials) {
  // One second at 48 kHz puts the frequency bins 1 Hz apart, which is the step of the probes
  // below. The caller must supply at least from + 48000 samples.
  const size_t n = 48000;
  std::vector<double> w(n);
  double total = 0;
  for (size_t i = 0; i < n; ++i) {
    w[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
    total += w[i] * w[i];
  }
  double on = 0;
  for (double f0 : partials) {
    // Seventeen probes for each partial. Partials must lie more than 16 Hz apart or energy is
    // counted twice; the closest pair used here, 277.18 and 329.63, is 52 Hz apart.
    for (int df = -8; df <= 8; ++df) {
      std::complex<double> acc = 0;
      const double f = f0 + df;
      for (size_t i = 0; i < n; ++i) {
        acc += w[i] * std::polar(1.0, -2 * M_PI * f * static_cast<double>(i) / kRate);
      }
      // Dividing by n puts the spectrum on the same scale as the sum of squares in `total`; the
      // factor 2 adds the mirrored negative frequency of a real signal.
      on += std::norm(acc) * 2 / n;
    }
  }
  // One percent of the energy off the partials gives -20 dB. The floor of 1e-9 limits the result
  // to -90 dB and keeps the logarithm defined when rounding lifts `on` to `total` or above.
  return 10 * std::log10(std::max(1e-9, 1 - on / total));
}

// Time in ms over which a drum hit's energy goes from 10 % to 90 %, averaged over two hits.
double hitSpreadMs(const std::vector<float> &x, double speed) {
  const auto period = static_cast<size_t>(24000 / speed);
  double sum = 0;
  for (size_t h = 1; h <= 2; ++h) {
    // The window opens 2400 frames (50 ms) before the hit to catch energy smeared ahead of it. The
    // hit at frame 0 has no such room, so counting starts at 1. At speed 0.5 the windows start at
    // 45600 and 93600.
    const size_t from = h * period - 2400;
    std::vector<double> cumulative;
    double total = 0;
    for (size_t i = 0; i < period; ++i) {
      total += double(x[from + i]) * x[from + i];
      cumulative.push_back(total);
    }
    size_t a = 0;
    size_t b = 0;
    // The running sum never falls and its last entry equals the total, so both searches stop
    // inside the vector.
    while (cumulative[a] < 0.1 * total) {
      ++a;
    }
    while (cumulative[b] < 0.9 * total) {
      ++b;
    }
    sum += static_cast<double>(b - a) / 48.0;
  }
  return sum / 2;
}

void compareEngines() {
  struct Engine {
    const char *name;
    Stretcher::Options options;
  };
  const Engine engines[] = {
      {"faster (R2)", Stretcher::OptionEngineFaster},
      {"finer (R3)", Stretcher::OptionEngineFiner},
      {"finer, short window (used)", Stretcher::OptionEngineFiner | Stretcher::OptionWindowShort},
  };
  const std::vector<double> partials = {220, 277.18, 329.63, 440, 554.37, 659.26, 880};
  // Unlike the song and the drum, this source has no silence before frame 0: the tone also runs
  // through the priming, so the held chord has no attack of its own.
  auto chord = [&](int64_t i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0;
    for (size_t k = 0; k < partials.size(); ++k) {
      v += 0.1 / static_cast<double>(1 + k % 3) * std::sin(2 * M_PI * partials[k] * t + k);
    }
    return static_cast<float>(v);
  };
  auto drum = [](int64_t i) {
    if (i < 0) {
      return 0.0f;
    }
    const double t = static_cast<double>(i % 24000) / kRate;
    const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    const double noise = static_cast<double>((h >> 8) & 0xffff) / 32768.0 - 1.0;
    return static_cast<float>(std::exp(-t * 60) * (0.5 * std::sin(2 * M_PI * 60 * t) + 0.3 * noise));
  };
  std::printf("stretcher engines, real-time mode, blocks of 256 frames (held chord: energy off "
              "its partials, lower is cleaner; drum hit: 10-90%% energy spread, the source "
              "stretched ideally is 18.3 ms / speed):\n");
  for (const Engine &e : engines) {
    for (double speed : {0.5, 0.75}) {
      Cost songCost;
      Cost chordCost;
      Cost drumCost;
      size_t delay = 0;
      // A first run warms the caches and the stretcher's own tables; the second is measured.
      stretched(e.options, speed, songAt, 2 * 48000, songCost, delay);
      songCost = Cost{};
      stretched(e.options, speed, songAt, 10 * 48000, songCost, delay);
      // Three seconds are made and the second one is analysed, away from the start of the output.
      const auto held = stretched(e.options, speed, chord, 3 * 48000, chordCost, delay);
      const auto hits = stretched(e.options, speed, drum, 4 * 48000, drumCost, delay);
      std::printf("  %-27s %.2fx: %5.1f%% of a core, first block %.2f ms, delay %zu frames "
                  "(%.1f ms); chord %6.1f dB off partials; drum spread %5.1f ms (ideal %.1f)\n",
                  e.name, speed, songCost.share * 100, songCost.firstMs, delay, delay / 48.0,
                  offPartialDb(held, 48000, partials), hitSpreadMs(hits, speed), 18.3 / speed);
    }
  }
}

struct SeamFigures {
  size_t frames = 0;     // frames captured while running
  size_t wrong = 0;      // at 1.0: samples that differ from the looped clip
  double hz = 0;         // frequency of the captured tone
  int largestStep = 0;   // largest step between neighbouring frames
  int lowestPeak = 0;    // lowest peak level over 2.5 ms windows
};

// Plays a looped 480 Hz tone through the real library and captures it.
bool captureSeams(float ratio, SeamFigures &fig) {
  // The tone's period is 100 frames, so the loop from 3000 to 12000 holds exactly 90 periods and
  // the jump back is in phase. A step above 12000 * 2 * pi * 480 / 48000 = 754 is thus not part of
  // the tone. Other lengths must keep to whole periods.
  constexpr uint32_t kFrames = 12000;
  constexpr uint32_t kLoopStart = 3000;
  constexpr uint32_t kSeek = 1500;
  char path[] = "/tmp/kolvane-loop-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    return false;
  }
  close(fd);
  // SDL reads both variables when it sets up audio, so they must be set before loop_create().
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path, 1);
  AudioLoop *loop = loop_create(kFrames, kLoopStart);
  if (loop == nullptr) {
    std::remove(path);
    return false;
  }
  std::vector<int16_t> pcm(size_t{kFrames} * 2);
  for (uint32_t i = 0; i < kFrames; ++i) {
    pcm[2 * i] = static_cast<int16_t>(std::lrint(12000 * std::cos(2 * M_PI * 480 * i / kRate)));
    pcm[2 * i + 1] = pcm[2 * i];
  }
  std::copy(pcm.begin(), pcm.end(), reinterpret_cast<int16_t *>(loop_data(loop)));
  // Position, rate and volume are set before playback starts, so no change of settings falls
  // within the captured sound.
  loop_seek(loop, kSeek);
  loop_rate(loop, ratio);
  loop_volume(loop, 1.0f);
  loop_running(loop, 1);
  // At ratio 1.0 this is about 57600 frames. The clip's end is reached after 10500 frames and then
  // every 9000, so about six seams are captured.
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

  size_t first = 0;
  size_t end = out.size() / 2;
  // Cuts the silence around the tone. Frame 1500 of the clip is a crest of the cosine, not a zero,
  // so the cut can't eat into the start, and frame `first` can be compared with the seek position.
  while (first < end && out[2 * first] == 0) {
    ++first;
  }
  while (end > first && out[2 * (end - 1)] == 0) {
    --end;
  }
  fig.frames = end - first;
  double firstCross = -1;
  double lastCross = -1;
  int crossings = 0;
  // Above any 16-bit level, so the first full window replaces it.
  fig.lowestPeak = 1 << 16;
  for (size_t i = first; i < end; ++i) {
    if (ratio == 1.0f) {
      // Compared at ratio 1.0 alone, where the output should be the clip itself. Left and right
      // count separately, so one bad frame can add two.
      const uint32_t f = LoopVoice::foldPosition(kSeek, i - first, kFrames, kLoopStart);
      fig.wrong += (out[2 * i] != pcm[2 * f]) + (out[2 * i + 1] != pcm[2 * f + 1]);
    }
    if (i > first) {
      fig.largestStep = std::max(fig.largestStep, std::abs(out[2 * i] - out[2 * i - 2]));
      const double a = out[2 * i - 2];
      const double b = out[2 * i];
      if (a < 0 && b >= 0) {
        // A rising zero crossing is placed between two frames by a straight line: from -300 to 454
        // it lies 300 / 754 = 0.40 of a frame after the earlier one.
        const double t = static_cast<double>(i - 1) + a / (a - b);
        firstCross = firstCross < 0 ? t : firstCross;
        lastCross = t;
        ++crossings;
      }
    }
    // A window of 120 frames is longer than one period of 100, so it holds a crest wherever it
    // starts, and a dip in level shows as a low peak.
    if ((i - first) % 120 == 0 && i + 120 <= end) {
      int peak = 0;
      for (size_t k = i; k < i + 120; ++k) {
        peak = std::max(peak, std::abs(static_cast<int>(out[2 * k])));
      }
      fig.lowestPeak = std::min(fig.lowestPeak, peak);
    }
  }
  // The first and last crossing enclose one period less than there are crossings: 577 crossings
  // over 57600 frames give 576 * 48000 / 57600 = 480 Hz.
  fig.hz = crossings > 1 ? (crossings - 1) * kRate / (lastCross - firstCross) : 0;
  return true;
}

}  // namespace

int main() {
  const uint32_t frames = 10 * kLoopSampleRate;
  const std::vector<int16_t> pcm = songClip(frames);
  std::printf("loop voice, one second of 48 kHz stereo in blocks of 256 frames (thread CPU time; "
              "on a shared virtual machine single blocks can take several ms of lost time, so "
              "only totals are shown):\n");
  for (float ratio : {1.0f, 0.75f, 0.5f}) {
    voiceCost(pcm, frames, ratio, 12);  // warm-up: the clip's pages, the stretcher's tables
    const Cost cost = voiceCost(pcm, frames, ratio, 60);
    std::printf("  ratio %.2f: %8.1f us per second of output = %6.3f%% of one core; first block "
                "(priming the stretcher) %.3f ms\n",
                ratio, cost.share * 1e6, cost.share * 100.0, cost.firstMs);
  }
  {
    LoopVoice voice(pcm.data(), frames, 0, 0);
    std::printf("stretcher delay (taken off the reported position): %u frames = %.1f ms of output\n",
                voice.stretcherDelay(), voice.stretcherDelay() / 48.0);
  }
  compareEngines();
  std::printf("loop seams, real library through SDL's disk driver (480 Hz tone, 12000-frame clip, "
              "loop from 3000, seek 1500, 1.2 s; the tone's own largest step is 754):\n");
  for (float ratio : {1.0f, 0.75f, 0.5f}) {
    SeamFigures fig;
    if (!captureSeams(ratio, fig)) {
      std::printf("  ratio %.2f: no output device\n", ratio);
      continue;
    }
    std::printf("  ratio %.2f: %zu frames, %.2f Hz, largest step %d, lowest 2.5 ms peak %d of "
                "12000%s\n",
                ratio, fig.frames, fig.hz, fig.largestStep, fig.lowestPeak,
                ratio == 1.0f ? (fig.wrong == 0 ? ", every sample equal to the clip"
                                                : ", SAMPLES DIFFER FROM THE CLIP")
                              : "");
  }
  return 0;
}
