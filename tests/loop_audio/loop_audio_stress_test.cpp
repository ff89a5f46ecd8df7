// Control calls racing the audio thread: seeks, rate and volume changes, starts and stops and
// finally a release while the device plays, on two loops from two threads at once. Built with
// ThreadSanitizer; any report fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>

#include "kolvane_loop_audio.h"

namespace {

struct Tally {
  std::atomic<int> loops{0};
  std::atomic<int> outOfRange{0};
  std::atomic<int> refused{0};
  std::atomic<int> moves{0};  // reads that differed from the one before with no seek between: the device played
};

// Each round lasts until the device has moved the position `movesPerRound` times under the
// calls, however slowly a loaded machine runs it; `bound` only ends a device that never plays.
void hammer(unsigned seed, int movesPerRound, std::chrono::seconds bound, Tally &tally) {
  std::mt19937 rng(seed);
  constexpr int32_t kFrames = 48000;
  constexpr int32_t kLoopStart = 12000;
  for (int round = 0; round < 4; ++round) {
    AudioLoop *loop = loop_create(kFrames, kLoopStart);
    if (loop == nullptr) {
      continue;
    }
    ++tally.loops;
    auto *pcm = reinterpret_cast<int16_t *>(loop_data(loop));
    for (int32_t i = 0; i < kFrames * 2; ++i) {
      pcm[i] = static_cast<int16_t>(rng());
    }
    if (loop_seek(loop, 0) != 1 || loop_running(loop, 1) != 1) {
      ++tally.refused;
    }
    int32_t last = -1;
    int moves = 0;
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (moves < movesPerRound && std::chrono::steady_clock::now() < giveUp) {
      bool ok = true;
      const unsigned call = rng() % 5;
      switch (call) {
        case 0:  // a jump, then rate, volume and play again, as the practice loop does
          ok = loop_seek(loop, static_cast<int32_t>(rng() % kFrames)) == 1 &&
               loop_rate(loop, 0.25f + static_cast<float>(rng() % 375) / 100.0f) == 1 &&
               loop_volume(loop, static_cast<float>(rng() % 2)) == 1 && loop_running(loop, 1) == 1;
          break;
        case 1:
          ok = loop_rate(loop, 0.25f + static_cast<float>(rng() % 375) / 100.0f) == 1;
          break;
        case 2:
          ok = loop_volume(loop, static_cast<float>(rng() % 2)) == 1;
          break;
        case 3:
          ok = loop_running(loop, static_cast<int32_t>(rng() % 4 != 0)) == 1;
          break;
        default:
          break;
      }
      if (!ok) {
        ++tally.refused;
      }
      const int32_t p = loop_position(loop);
      if (p < 0 || p >= kFrames) {
        ++tally.outOfRange;
      }
      if (p != last && call != 0 && last >= 0) {
        ++moves;
      }
      last = p;
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
    }
    tally.moves += moves;
    loop_running(loop, 1);
    loop_release(loop);  // while the device plays
  }
}

}  // namespace

TEST(LoopAudioStress, ControlCallsAndReleaseNeverRaceTheAudioThread) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);  // a block every millisecond: many callbacks to race
  Tally tally;
  constexpr int kMovesPerRound = 40;
  std::thread other(hammer, 2u, kMovesPerRound, std::chrono::seconds(30), std::ref(tally));
  hammer(1u, kMovesPerRound, std::chrono::seconds(30), tally);
  other.join();
  EXPECT_EQ(tally.loops.load(), 8);
  EXPECT_EQ(tally.refused.load(), 0);
  EXPECT_EQ(tally.outOfRange.load(), 0);
  EXPECT_EQ(tally.moves.load(), 8 * kMovesPerRound) << "the device did not play";
}
