#include "features/practice_screen/compare/follower_sync.h"

#include <cstdlib>
#include <exception>

#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_screen_internal.h"

using std::chrono::milliseconds;
using namespace practice_screen_internal;

// Reads the reference before and after the follower and takes the middle, so the time a
// loaded machine spends between the reads is not taken for drift; none when the reads lie
// too far apart to trust, or the player is no longer the follower.
QCoro::Task<std::optional<FollowerSync::LiveGap>> FollowerSync::readLiveGap(const Follower &follower,
                                                                           VideoPlayerAdapter *player) {
  constexpr std::int64_t kMaxReadSpreadMs = 40;
  const auto life = screen_.life();
  auto first = screen_.primary()->samplePosition();
  const milliseconds before = co_await first;
  if (life.gone() || follower.player() != player) co_return std::nullopt;
  auto middle = player->samplePosition();
  const milliseconds followerAt = co_await middle;
  if (life.gone() || follower.player() != player) co_return std::nullopt;
  auto last = screen_.primary()->samplePosition();
  const milliseconds after = co_await last;
  if (life.gone() || follower.player() != player) co_return std::nullopt;
  if (after < before || (after - before).count() > kMaxReadSpreadMs) co_return std::nullopt;
  const milliseconds reference = before + (after - before) / 2;
  co_return LiveGap{follower.belongs(reference).count(), followerAt.count()};
}

// The positions the players last reported may lag on a loaded machine, so the drift is
// judged on live reads and the correction is dropped when it is within tolerance. A seek
// while playing then reads where it landed, which is all the corrector learns its lead from.
void FollowerSync::correctDrift(DriftCorrector &corrector, Follower follower, bool referencePlaying,
                                PracticeTimers::TimePoint now, const char *where) {
  VideoPlayerAdapter *player = follower.player();
  corrector.begin(now);
  runDetached([](PracticeScreenState::Life life, FollowerSync *self, DriftCorrector *corrector, Follower follower,
              VideoPlayerAdapter *player, bool referencePlaying) -> QCoro::Task<void> {
    auto judging = self->readLiveGap(follower, player);
    const std::optional<LiveGap> gap = co_await judging;
    if (life.destroyed()) co_return;
    if (follower.player() != player) {
      corrector->end();
      co_return;
    }
    if (!gap || !corrector->exceedsThreshold(std::llabs(gap->behindMs()))) {
      corrector->dismiss();
      co_return;
    }
    std::exception_ptr failure;
    try {
      auto seeking = player->seek(milliseconds(corrector->correctionTarget(gap->belongsMs, referencePlaying)));
      co_await seeking;
    } catch (...) {
      failure = std::current_exception();
    }
    if (life.destroyed()) co_return;
    const PracticeScreenState &screen = self->screen_;
    const bool bothPlay = referencePlaying && !failure && follower.player() == player &&
                          screen.primary()->isPlaying() && player->isPlaying() && !screen.transportBusy() &&
                          !screen.loopReturning();
    if (bothPlay) {
      auto reading = self->readLiveGap(follower, player);
      const std::optional<LiveGap> landing = co_await reading;
      if (life.destroyed()) co_return;
      if (landing) corrector->landed(landing->behindMs());
    }
    corrector->end();
    if (failure) std::rethrow_exception(failure);
  }(screen_.life(), this, &corrector, std::move(follower), player, referencePlaying), where);
}
