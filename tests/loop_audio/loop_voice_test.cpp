// The looping voice driven directly, without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "loop_voice.h"

namespace {

struct Clip {
  uint32_t frames;
  uint32_t loopStart;
  std::vector<int16_t> pcm;

  int16_t left(uint32_t f) const { return pcm[2 * size_t{f}]; }
  int16_t right(uint32_t f) const { return pcm[2 * size_t{f} + 1]; }

  // The clip frame reached after `steps` played frames from `start`, walked one frame at a time.
  uint32_t walk(uint32_t start, uint64_t steps) const {
    uint32_t f = start;
    for (uint64_t i = 0; i < steps; ++i) {
      f = f + 1 == frames ? loopStart : f + 1;
    }
    return f;
  }
};

// Every frame distinct and non-zero: left = 2 (i + 1), right = -2 (i + 1). Even values keep
// the midpoints of neighbouring frames whole numbers.
Clip rampClip(uint32_t frames, uint32_t loopStart) {
  Clip clip{frames, loopStart, std::vector<int16_t>(size_t{frames} * 2)};
  for (uint32_t i = 0; i < frames; ++i) {
    clip.pcm[2 * i] = static_cast<int16_t>(2 * (i + 1));
    clip.pcm[2 * i + 1] = static_cast<int16_t>(-2 * static_cast<int32_t>(i + 1));
  }
  return clip;
}

// Full-scale pseudo-random frames, so that the seams jump between unrelated values.
Clip noiseClip(uint32_t frames, uint32_t loopStart) {
  Clip clip{frames, loopStart, std::vector<int16_t>(size_t{frames} * 2)};
  uint32_t state = 12345;
  for (auto &s : clip.pcm) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<int16_t>(state >> 16);
  }
  return clip;
}

// What the loop plays from start at ratio 1: [start, frames) once, then [loopStart, frames).
std::vector<int16_t> expectedRun(const Clip &clip, uint32_t start, size_t count) {
  std::vector<int16_t> out;
  out.reserve(count * 2);
  uint32_t f = start;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(clip.left(f));
    out.push_back(clip.right(f));
    f = clip.walk(f, 1);
  }
  return out;
}

// Renders count frames in uneven blocks, so that block edges fall at and beside the seams.
std::vector<int16_t> renderFrames(LoopVoice &voice, size_t count) {
  static const size_t kBlocks[] = {256, 37, 1, 480, 99};
  std::vector<int16_t> out(count * 2);
  size_t done = 0;
  for (size_t b = 0; done < count; ++b) {
    const size_t n = std::min(kBlocks[b % std::size(kBlocks)], count - done);
    voice.render(out.data() + done * 2, n);
    done += n;
  }
  return out;
}

bool allSilent(const std::vector<int16_t> &samples) {
  return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

}  // namespace

TEST(LoopVoice, ClipArgumentsAreCheckedAtTheLimits) {
  struct Case {
    int32_t frames;
    int32_t loopStart;
    bool valid;
  };
  const Case cases[] = {
      {4'320'000, 0, true},
      {4'320'000, 4'319'999, true},
      {1, 0, true},
      {100, 99, true},
      {4'320'001, 0, false},
      {0, 0, false},
      {-1, 0, false},
      {std::numeric_limits<int32_t>::min(), 0, false},
      {100, 100, false},
      {100, -1, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(loopClipValid(c.frames, c.loopStart), c.valid) << c.frames << ", " << c.loopStart;
  }
}

TEST(LoopVoice, RatioOutsideTheRangeChangesNothing) {
  const Clip clip = rampClip(1000, 0);
  LoopVoice voice(clip.pcm.data(), clip.frames, clip.loopStart, 0);
  voice.setRunning(true);
  ASSERT_TRUE(voice.setRatio(0.5f));
  const float rejected[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            0.0f,
                            -0.0f,
                            -1.0f,
                            std::nextafter(4.0f, 5.0f),
                            100.0f};
  for (float r : rejected) {
    EXPECT_FALSE(voice.setRatio(r)) << r;
  }
  renderFrames(voice, 100);
  EXPECT_EQ(voice.framesConsumed(), 50u) << "a rejected ratio must leave 0.5 in force";

  for (float r : {4.0f, 0.001f, 1.0f}) {
    EXPECT_TRUE(voice.setRatio(r)) << r;
  }
  ASSERT_TRUE(voice.setRatio(4.0f));
  renderFrames(voice, 100);
  EXPECT_EQ(voice.framesConsumed(), 450u);
}

TEST(LoopVoice, PositionFollowsTheLeadInThenFoldsIntoTheLoop) {
  // frames 1000, loop start 200, seek 900: a lead-in of 100 frames, then 800 frames a pass.
  const Clip clip = rampClip(1000, 200);
  LoopVoice voice(clip.pcm.data(), clip.frames, clip.loopStart, 900);
  EXPECT_EQ(voice.position(), 900u);
  voice.setRunning(true);
  renderFrames(voice, 50);
  EXPECT_EQ(voice.position(), 950u);
  renderFrames(voice, 50);
  EXPECT_EQ(voice.position(), 200u);
  renderFrames(voice, 800);
  EXPECT_EQ(voice.position(), 200u);
  EXPECT_EQ(voice.framesConsumed(), 900u);
}

TEST(LoopVoice, LeadInAndThreeLoopsEqualTheClipBitForBit) {
  struct Case {
    uint32_t frames;
    uint32_t loopStart;
    uint32_t start;
  };
  const Case cases[] = {
      {1000, 200, 900},  // ordinary lead-in
      {1000, 200, 200},  // no lead-in
      {1000, 200, 999},  // one-frame lead-in
      {1000, 200, 0},    // lead-in from the clip start
      {1000, 0, 500},    // the whole clip loops
      {1000, 999, 10},   // a one-frame loop
      {1, 0, 0},         // a one-frame clip
  };
  for (const Case &c : cases) {
    const Clip clip = noiseClip(c.frames, c.loopStart);
    LoopVoice voice(clip.pcm.data(), c.frames, c.loopStart, c.start);
    voice.setRunning(true);
    const size_t count = (c.frames - c.start) + 3 * size_t{c.frames - c.loopStart} + 7;
    EXPECT_EQ(renderFrames(voice, count), expectedRun(clip, c.start, count))
        << "loop start " << c.loopStart << ", start " << c.start;
    EXPECT_EQ(voice.position(), clip.walk(c.start, count));
  }
}

TEST(LoopVoice, HalfRatioAdvancesAtHalfSpeedAndInterpolatesAcrossTheSeams) {
  // Lead-in of 10 frames, then passes of 800; the odd outputs lie halfway between frames,
  // including halfway between the last frame and the loop start.
  const Clip clip = rampClip(1000, 200);
  LoopVoice voice(clip.pcm.data(), clip.frames, clip.loopStart, 990);
  voice.setRunning(true);
  ASSERT_TRUE(voice.setRatio(0.5f));
  const size_t source = 10 + 2 * 800 + 5;
  const auto out = renderFrames(voice, 2 * source);
  EXPECT_EQ(voice.framesConsumed(), source);
  EXPECT_EQ(voice.position(), clip.walk(990, source));
  for (size_t i = 0; i < 2 * source; ++i) {
    const uint32_t a = clip.walk(990, i / 2);
    const uint32_t b = clip.walk(a, 1);
    const int expected = i % 2 == 0 ? clip.left(a) : (clip.left(a) + clip.left(b)) / 2;
    ASSERT_EQ(out[2 * i], expected) << "output frame " << i << " between " << a << " and " << b;
  }
}

TEST(LoopVoice, InterpolationFollowsTheLoopedSignalAtAnyRatio) {
  struct Case {
    uint32_t frames;
    uint32_t loopStart;
    uint32_t start;
  };
  const Case clips[] = {{1000, 200, 990}, {3, 1, 0}, {1, 0, 0}};
  const double ratios[] = {0.75, 1.37, 2.0, 3.999, 4.0};
  const double kRounding = 0.51;  // to the nearest sample step, plus float error
  for (const Case &c : clips) {
    const Clip clip = noiseClip(c.frames, c.loopStart);
    for (double ratio : ratios) {
      LoopVoice voice(clip.pcm.data(), c.frames, c.loopStart, c.start);
      voice.setRunning(true);
      ASSERT_TRUE(voice.setRatio(static_cast<float>(ratio)));
      const size_t count = 3000;
      const auto out = renderFrames(voice, count);
      const double r = static_cast<float>(ratio);
      for (size_t i = 0; i < count; ++i) {
        const double head = static_cast<double>(i) * r;
        const auto k = static_cast<uint64_t>(head);
        const uint32_t a = clip.walk(c.start, k);
        const uint32_t b = clip.walk(a, 1);
        const double t = head - static_cast<double>(k);
        const double left = clip.left(a) + (clip.left(b) - clip.left(a)) * t;
        const double right = clip.right(a) + (clip.right(b) - clip.right(a)) * t;
        ASSERT_NEAR(out[2 * i], left, kRounding) << "ratio " << ratio << ", frame " << i;
        ASSERT_NEAR(out[2 * i + 1], right, kRounding) << "ratio " << ratio << ", frame " << i;
      }
      if (ratio != 1.37 && ratio != 3.999) {  // exact in binary: the head lands on whole frames
        const auto consumed = static_cast<uint64_t>(static_cast<double>(count) * r);
        EXPECT_EQ(voice.framesConsumed(), consumed) << "ratio " << ratio;
        EXPECT_EQ(voice.position(), clip.walk(c.start, consumed)) << "ratio " << ratio;
      }
    }
  }
}

TEST(LoopVoice, StopFreezesThePositionAndPlayResumesThere) {
  const Clip clip = noiseClip(1000, 200);
  LoopVoice voice(clip.pcm.data(), clip.frames, clip.loopStart, 100);
  EXPECT_TRUE(allSilent(renderFrames(voice, 300))) << "a new voice is stopped";
  EXPECT_EQ(voice.position(), 100u);

  voice.setRunning(true);
  renderFrames(voice, 1000);
  const uint32_t stoppedAt = voice.position();
  voice.setRunning(false);
  EXPECT_TRUE(allSilent(renderFrames(voice, 2000)));
  EXPECT_EQ(voice.position(), stoppedAt);

  voice.setRunning(true);
  EXPECT_EQ(renderFrames(voice, 1500), expectedRun(clip, stoppedAt, 1500));
}

TEST(LoopVoice, GainScalesTheOutputAndZeroIsSilence) {
  struct Case {
    float gain;
    int16_t in;
    int16_t out;
  };
  const Case cases[] = {
      {0.0f, 12345, 0},         {0.0f, -32768, 0},       {0.5f, 1000, 500},
      {0.5f, -1000, -500},      {2.0f, 20000, 32767},    {2.0f, -20000, -32768},
      {-1.0f, 1000, -1000},     {-1.0f, -32768, 32767},  {1.0f, -32768, -32768},
  };
  for (const Case &c : cases) {
    const std::vector<int16_t> pcm(2 * 64, c.in);
    LoopVoice voice(pcm.data(), 64, 0, 0);
    voice.setRunning(true);
    ASSERT_TRUE(voice.setGain(c.gain));
    const auto out = renderFrames(voice, 200);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](int16_t s) { return s == c.out; }))
        << "gain " << c.gain << " on " << c.in;
    EXPECT_EQ(voice.framesConsumed(), 200u) << "the voice plays on while quiet";
  }
}

TEST(LoopVoice, NonFiniteGainChangesNothing) {
  const std::vector<int16_t> pcm(2 * 16, 1000);
  LoopVoice voice(pcm.data(), 16, 0, 0);
  voice.setRunning(true);
  ASSERT_TRUE(voice.setGain(0.5f));
  EXPECT_FALSE(voice.setGain(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(voice.setGain(std::numeric_limits<float>::infinity()));
  const auto out = renderFrames(voice, 16);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 500; }));
}
