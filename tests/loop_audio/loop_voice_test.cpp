// The looping voice driven directly, without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "loop_voice.h"
#include "tone_measures.h"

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

// A 480 Hz tone (100 frames a period) whose loop holds whole periods, so the looped stream
// is one unbroken tone and anything but a steady tone at 480 Hz comes from the voice.
constexpr double kToneHz = 480.0;
constexpr double kToneAmp = 12000.0;
constexpr int kToneStep = 754;  // the tone's own largest step: amp x 2 sin(pi x 480 / 48000)

TEST(LoopVoice, StretchKeepsThePitchAndMovesAtTheSetSpeed) {
  constexpr uint32_t kFrames = 24000;
  constexpr uint32_t kLoopStart = 4800;
  const std::vector<int16_t> pcm = tone::clip(kFrames, kToneHz, kToneAmp);
  for (const float ratio : {0.5f, 0.75f, 1.25f}) {
    SCOPED_TRACE(ratio);
    LoopVoice voice(pcm.data(), kFrames, kLoopStart, 2400);
    voice.setRunning(true);
    ASSERT_TRUE(voice.setRatio(ratio));
    const size_t count = 3 * 48000;  // several passes of the loop, so the seam is crossed
    const auto out = renderFrames(voice, count);
    EXPECT_NEAR(tone::frequency(out, 2400, count), kToneHz, 0.5);
    EXPECT_LE(tone::largestStep(out, 0, count), kToneStep * 6 / 5);
    EXPECT_GE(tone::lowestPeak(out, 0, count), kToneAmp * 0.7);
    const auto heard = static_cast<uint64_t>(std::llround(count * double(ratio)));
    EXPECT_NEAR(double(voice.framesConsumed()), double(heard), 1.0);
    EXPECT_EQ(voice.position(), LoopVoice::foldPosition(2400, voice.framesConsumed(), kFrames, kLoopStart));
  }
}

TEST(LoopVoice, PositionIsTheFrameBeingHeard) {
  // Loud and soft stretches of 12000 frames: where the level crosses halfway in the output,
  // the position reported for that output frame must be an edge of the clip, not a frame the
  // stretcher has only been fed (its delay alone is 960 source frames here).
  constexpr uint32_t kFrames = 48000;
  constexpr float kRatio = 0.75f;
  std::vector<int16_t> pcm = tone::clip(kFrames, kToneHz, 16000.0);
  for (uint32_t i = 0; i < kFrames; ++i) {
    if ((i / 12000) % 2 == 1) {
      pcm[2 * i] = static_cast<int16_t>(pcm[2 * i] / 4);
      pcm[2 * i + 1] = pcm[2 * i];
    }
  }
  LoopVoice voice(pcm.data(), kFrames, 0, 6000);
  voice.setRunning(true);
  ASSERT_TRUE(voice.setRatio(kRatio));
  constexpr size_t kBlock = 256;
  std::vector<int16_t> out;
  std::vector<double> heardAt;  // the position the voice reports, output frame by frame
  for (int b = 0; b < 600; ++b) {
    const auto before = static_cast<double>(voice.framesConsumed());
    std::vector<int16_t> block(kBlock * 2);
    voice.render(block.data(), kBlock);
    out.insert(out.end(), block.begin(), block.end());
    for (size_t i = 0; i < kBlock; ++i) {
      heardAt.push_back(6000 + before + static_cast<double>(i) * kRatio);
    }
  }
  // The level over 20 ms; it is 8246 where that window lies half on each side of an edge.
  int edges = 0;
  bool loud = true;
  for (size_t c = 480; c + 480 <= heardAt.size(); c += 12) {
    double energy = 0;
    for (size_t i = c - 480; i < c + 480; ++i) {
      energy += double(out[2 * i]) * out[2 * i];
    }
    if ((std::sqrt(energy / 960) > 8246) != loud) {
      loud = !loud;
      const double heard = std::fmod(heardAt[c], kFrames);
      EXPECT_NEAR(heard, std::round(heard / 12000) * 12000, 240) << "output frame " << c;  // 5 ms
      ++edges;
    }
  }
  EXPECT_GE(edges, 10);
}

TEST(LoopVoice, RateChangesTakeHoldAtOnceWithoutAClickAndNormalSpeedCopiesTheClipAgain) {
  constexpr uint32_t kFrames = 24000;
  constexpr uint32_t kLoopStart = 4800;
  const std::vector<int16_t> pcm = tone::chord(kFrames);
  const Clip clip{kFrames, kLoopStart, pcm};
  const int ownStep = tone::largestStep(pcm, 0, kFrames);
  const int ownLowest = tone::lowestPeak(pcm, 0, kFrames, 480);
  LoopVoice voice(pcm.data(), kFrames, kLoopStart, 100);
  voice.setRunning(true);
  std::vector<int16_t> out = renderFrames(voice, 12000);
  EXPECT_EQ(out, expectedRun(clip, 100, 12000));

  const float ratios[] = {0.75f, 0.5f, 1.0f, 0.6f, 1.0f, 0.8f, 1.0f};
  for (const float ratio : ratios) {
    SCOPED_TRACE(ratio);
    ASSERT_TRUE(voice.setRatio(ratio));
    // From the next frame on, the position moves at the new speed.
    const uint64_t before = voice.framesConsumed();
    const auto part = renderFrames(voice, 24000);
    EXPECT_NEAR(double(voice.framesConsumed() - before), 24000.0 * ratio, 1.0);
    out.insert(out.end(), part.begin(), part.end());
  }
  // No click and no gap across any of the changes: steps and level stay the chord's own.
  EXPECT_LE(tone::largestStep(out, 0, out.size() / 2), ownStep * 5 / 4);
  EXPECT_GE(tone::lowestPeak(out, 0, out.size() / 2, 480), ownLowest * 3 / 4);

  // Back at ratio 1, once the hand-over is through, the output is the clip bit for bit.
  ASSERT_TRUE(voice.setRatio(0.75f));
  renderFrames(voice, 4800);
  ASSERT_TRUE(voice.setRatio(1.0f));
  renderFrames(voice, LoopVoice::kHandOverFrames);
  const uint32_t at = voice.position();
  EXPECT_EQ(renderFrames(voice, 30000), expectedRun(clip, at, 30000));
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
