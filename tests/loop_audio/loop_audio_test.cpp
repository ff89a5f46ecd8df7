// The real library, opened by path the way the app opens it, playing through SDL's disk
// driver so that the output can be read back sample by sample.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "tone_measures.h"

namespace {

struct AudioLoop;

// The eight entry points, looked up by name in the built library.
struct LoopApi {
  AudioLoop *(*create)(int32_t, int32_t) = nullptr;
  uint8_t *(*data)(AudioLoop *) = nullptr;
  int32_t (*seek)(AudioLoop *, int32_t) = nullptr;
  int32_t (*running)(AudioLoop *, int32_t) = nullptr;
  int32_t (*rate)(AudioLoop *, float) = nullptr;
  int32_t (*volume)(AudioLoop *, float) = nullptr;
  int32_t (*position)(AudioLoop *) = nullptr;
  void (*release)(AudioLoop *) = nullptr;
};

template <typename F>
void bind(void *library, const char *name, F &target) {
  target = reinterpret_cast<F>(dlsym(library, name));
  ASSERT_NE(target, nullptr) << name;
}

class LoopAudioLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    capture_ = dir_.filePath(QStringLiteral("capture.raw"));
    // The driver is chosen when the library first brings up SDL's audio, the file at every open.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture_.toLocal8Bit().constData(), 1);
    const QByteArray path = QByteArrayLiteral(KOLVANE_BIN_DIR "/libkolvane_loop_audio.so");
    library_ = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    bind(library_, "loop_create", api_.create);
    bind(library_, "loop_data", api_.data);
    bind(library_, "loop_seek", api_.seek);
    bind(library_, "loop_running", api_.running);
    bind(library_, "loop_rate", api_.rate);
    bind(library_, "loop_volume", api_.volume);
    bind(library_, "loop_position", api_.position);
    bind(library_, "loop_release", api_.release);
  }

  // The library stays loaded, as it does in the app.
  LoopApi api_;
  QTemporaryDir dir_;
  QString capture_;
  void *library_ = nullptr;
};

// Frame i of the test clip; no frame is silent, so silence in the capture means no clip frame.
int16_t leftOf(uint32_t i) { return static_cast<int16_t>(i + 1); }
int16_t rightOf(uint32_t i) { return static_cast<int16_t>(((i * 7919u) ^ 0x5a5au) | 1u); }

// Polls the position until it has wrapped `wraps` times (or 10 s went by); gives the wraps seen.
int waitForWraps(const LoopApi &api, AudioLoop *loop, int wraps) {
  int seen = 0;
  int32_t last = api.position(loop);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen < wraps && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int32_t p = api.position(loop);
    if (p < last) {
      ++seen;
    }
    last = p;
  }
  return seen;
}

std::vector<int16_t> readCapture(const QString &path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_EQ(bytes.size() % 4, 0);
  std::vector<int16_t> out(size_t(bytes.size()) / 2);
  std::memcpy(out.data(), bytes.constData(), out.size() * 2);
  return out;
}

// The clip frame reached after `played` frames from `start`: the lead-in, then the loop.
uint32_t clipFrameAfter(uint32_t start, uint64_t played, uint32_t frames, uint32_t loopStart) {
  const uint64_t p = start + played;
  return p < frames ? uint32_t(p) : loopStart + uint32_t((p - frames) % (frames - loopStart));
}

// The frames from the first to the last that is not silent: what played while running.
std::pair<size_t, size_t> soundingPart(const std::vector<int16_t> &pcm) {
  size_t first = 0;
  size_t end = pcm.size() / 2;
  while (first < end && pcm[2 * first] == 0 && pcm[2 * first + 1] == 0) {
    ++first;
  }
  while (end > first && pcm[2 * (end - 1)] == 0 && pcm[2 * (end - 1) + 1] == 0) {
    --end;
  }
  return {first, end};
}

}  // namespace

TEST_F(LoopAudioLibrary, RefusesBadArgumentsAndControlBeforeTheFirstSeek) {
  struct Create {
    int32_t frames;
    int32_t loopStart;
    bool made;
  };
  for (const Create c : {Create{4'320'000, 0, true}, Create{4'320'001, 0, false},
                         Create{0, 0, false}, Create{100, 100, false}, Create{100, -1, false}}) {
    AudioLoop *loop = api_.create(c.frames, c.loopStart);
    EXPECT_EQ(loop != nullptr, c.made) << c.frames << ", " << c.loopStart;
    if (loop != nullptr) {
      const uint8_t *pcm = api_.data(loop);
      const size_t bytes = size_t(c.frames) * 4;
      EXPECT_TRUE(pcm[0] == 0 && std::memcmp(pcm, pcm + 1, bytes - 1) == 0) << "buffer not silent";
    }
    api_.release(loop);
  }
  api_.release(nullptr);

  AudioLoop *loop = api_.create(1000, 200);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(api_.position(loop), 0);
  EXPECT_EQ(api_.running(loop, 1), 0);
  EXPECT_EQ(api_.rate(loop, 1.0f), 0);
  EXPECT_EQ(api_.volume(loop, 1.0f), 0);

  EXPECT_EQ(api_.seek(loop, -1), 0);
  EXPECT_EQ(api_.seek(loop, 1000), 0);
  EXPECT_EQ(api_.running(loop, 1), 0) << "a refused seek makes no voice";
  ASSERT_EQ(api_.seek(loop, 999), 1);
  EXPECT_EQ(api_.position(loop), 999);
  EXPECT_EQ(api_.seek(loop, 1000), 0);
  EXPECT_EQ(api_.position(loop), 999) << "a refused seek keeps the voice";

  for (float bad : {std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.0f, 4.5f}) {
    EXPECT_EQ(api_.rate(loop, bad), 0) << bad;
  }
  EXPECT_EQ(api_.rate(loop, 4.0f), 1);
  EXPECT_EQ(api_.volume(loop, std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(api_.volume(loop, 0.0f), 1);
  EXPECT_EQ(api_.running(loop, 0), 1);
  api_.release(loop);
}

TEST_F(LoopAudioLibrary, CaptureIsSampleExactAcrossWrapsAfterASeekThatResetsRateAndVolume) {
  constexpr uint32_t kFrames = 4800;
  constexpr uint32_t kLoopStart = 1200;
  constexpr uint32_t kSeek = 600;
  AudioLoop *loop = api_.create(kFrames, kLoopStart);
  ASSERT_NE(loop, nullptr);
  auto *pcm = reinterpret_cast<int16_t *>(api_.data(loop));
  for (uint32_t i = 0; i < kFrames; ++i) {
    pcm[2 * i] = leftOf(i);
    pcm[2 * i + 1] = rightOf(i);
  }

  // Rate and volume belong to the voice: the seek below must bring back 1.0 and 1.0.
  ASSERT_EQ(api_.seek(loop, 300), 1);
  ASSERT_EQ(api_.rate(loop, 0.5f), 1);
  ASSERT_EQ(api_.volume(loop, 0.0f), 1);
  ASSERT_EQ(api_.seek(loop, kSeek), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(api_.position(loop), int32_t(kSeek)) << "a new voice waits stopped";

  ASSERT_EQ(api_.running(loop, 1), 1);
  // The lead-in ends in one wrap, then three passes of the loop: four wraps in all.
  int wraps = 0;
  int32_t last = api_.position(loop);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wraps < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int32_t p = api_.position(loop);
    ASSERT_GE(p, 0);
    ASSERT_LT(p, int32_t(kFrames));
    if (p < last) {
      ++wraps;
    }
    last = p;
  }
  ASSERT_EQ(api_.running(loop, 0), 1);
  const int32_t stoppedAt = api_.position(loop);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(api_.position(loop), stoppedAt) << "a stopped voice holds its position";
  api_.release(loop);  // closes the device, which completes the capture file
  ASSERT_GE(wraps, 4);

  QFile file(capture_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_EQ(bytes.size() % 4, 0);
  std::vector<int16_t> out(size_t(bytes.size()) / 2);
  std::memcpy(out.data(), bytes.constData(), size_t(bytes.size()));
  const size_t captured = out.size() / 2;

  size_t i = 0;
  while (i < captured && out[2 * i] == 0 && out[2 * i + 1] == 0) {
    ++i;
  }
  const size_t first = i;
  uint32_t f = kSeek;
  size_t played = 0;
  for (; i < captured && out[2 * i] == leftOf(f) && out[2 * i + 1] == rightOf(f); ++i, ++played) {
    f = f + 1 == kFrames ? kLoopStart : f + 1;
  }
  EXPECT_GE(played, (kFrames - kSeek) + 3 * (kFrames - kLoopStart));
  for (; i < captured; ++i) {
    ASSERT_TRUE(out[2 * i] == 0 && out[2 * i + 1] == 0)
        << "capture frame " << i << " (" << (i - first) << " after the first sound) is "
        << out[2 * i] << "/" << out[2 * i + 1] << ", clip frame " << f << " expected";
  }
  EXPECT_EQ(stoppedAt, int32_t(f)) << "the position counts exactly the frames played";
}

// A tone whose loop holds whole periods, so the looped stream is one unbroken 480 Hz tone: at
// a slower speed the capture must stay that tone, with no gap or jump at the joins, and the
// position must have moved on by exactly the frames played times the speed.
TEST_F(LoopAudioLibrary, SlowerLoopKeepsThePitchAndJoinsWithoutAGap) {
  constexpr uint32_t kFrames = 24000;
  constexpr uint32_t kLoopStart = 4800;
  constexpr uint32_t kSeek = 2400;
  constexpr double kAmp = 12000;
  const std::vector<int16_t> pcm = tone::clip(kFrames, 480.0, kAmp);
  const int ownStep = tone::largestStep(pcm, 0, kFrames);
  for (const float ratio : {0.75f, 0.5f}) {
    SCOPED_TRACE(ratio);
    AudioLoop *loop = api_.create(kFrames, kLoopStart);
    ASSERT_NE(loop, nullptr);
    std::memcpy(api_.data(loop), pcm.data(), pcm.size() * 2);
    ASSERT_EQ(api_.seek(loop, kSeek), 1);
    ASSERT_EQ(api_.rate(loop, ratio), 1);
    ASSERT_EQ(api_.volume(loop, 1.0f), 1);
    ASSERT_EQ(api_.running(loop, 1), 1);
    const int wraps = waitForWraps(api_, loop, 3);
    ASSERT_EQ(api_.running(loop, 0), 1);
    const int32_t stoppedAt = api_.position(loop);
    api_.release(loop);
    ASSERT_EQ(wraps, 3);

    const std::vector<int16_t> out = readCapture(capture_);
    const auto [first, end] = soundingPart(out);
    ASSERT_GT(end - first, size_t(48000));
    EXPECT_NEAR(tone::frequency(out, first, end), 480.0, 0.5);
    EXPECT_LE(tone::largestStep(out, first, end), ownStep * 6 / 5);
    EXPECT_GE(tone::lowestPeak(out, first, end - 120), kAmp * 0.7);
    const auto heard = static_cast<uint64_t>(double(end - first) * ratio);
    const uint32_t expected = clipFrameAfter(kSeek, heard, kFrames, kLoopStart);
    const int64_t off = (int64_t(stoppedAt) - int64_t(expected) + 3 * (kFrames - kLoopStart)) %
                        (kFrames - kLoopStart);
    EXPECT_LE(std::min<int64_t>(off, (kFrames - kLoopStart) - off), 2)
        << "stopped at " << stoppedAt << ", " << expected << " expected";
  }
}

// Speed changes while the loop plays, to and from normal speed and between slower ones: the
// capture of a chord stays free of clicks and dips across all of them.
TEST_F(LoopAudioLibrary, SpeedChangesMidLoopAreClickFree) {
  constexpr uint32_t kFrames = 24000;
  constexpr uint32_t kLoopStart = 4800;
  const std::vector<int16_t> pcm = tone::chord(kFrames);
  AudioLoop *loop = api_.create(kFrames, kLoopStart);
  ASSERT_NE(loop, nullptr);
  std::memcpy(api_.data(loop), pcm.data(), pcm.size() * 2);
  ASSERT_EQ(api_.seek(loop, 2400), 1);
  ASSERT_EQ(api_.running(loop, 1), 1);
  for (const float ratio : {0.75f, 0.5f, 1.0f, 0.6f, 0.9f, 1.0f}) {
    ASSERT_EQ(waitForWraps(api_, loop, 1), 1);
    ASSERT_EQ(api_.rate(loop, ratio), 1) << ratio;
  }
  ASSERT_EQ(waitForWraps(api_, loop, 1), 1);
  ASSERT_EQ(api_.running(loop, 0), 1);
  api_.release(loop);

  const std::vector<int16_t> out = readCapture(capture_);
  const auto [first, end] = soundingPart(out);
  ASSERT_GT(end - first, size_t(6 * 19200));
  EXPECT_LE(tone::largestStep(out, first, end), tone::largestStep(pcm, 0, kFrames) * 5 / 4);
  EXPECT_GE(tone::lowestPeak(out, first, end - 480, 480), tone::lowestPeak(pcm, 0, kFrames, 480) * 3 / 4);
}
