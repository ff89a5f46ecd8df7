/*
 * Turns the cache's JSON answers into checked structs and formats byte counts for display. A
 * request goes through the service's invoke_ function, by default askCache(), which adds the
 * waiting recordings to the cache's own answer; the awaited map then passes through the matching
 * fromMap(). A malformed answer throws there and reaches whoever awaits info() or clear().
 */
#include "features/settings/playback_cache_service.h"

#include <cmath>

#include "infrastructure/media/follow_recording_folder.h"
#include "infrastructure/media/ffmpeg_compatible_video.h"
#include "infrastructure/storage/run_on_worker.h"

namespace {

// Returns a value from 0 to INT64_MAX or throws with the key's name. Being optional excuses only
// an absent or null value: a text, a fraction such as 1.0 or a negative number still throws.
std::int64_t sizeAt(const Json &map, const char *key, bool optional) {
  const auto it = map.find(key);
  // An optional key that is present as null counts as absent.
  if (it == map.end() || it->is_null()) {
    if (optional) return 0;
  } else if (it->is_number_integer()) {
    // An unsigned value above the signed range reads as negative and fails below.
    const std::int64_t value = it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                                   ? -1
                                   : it->get<std::int64_t>();
    if (value >= 0) return value;
  }
  throw PlaybackCacheFormatError(std::string("Invalid ") + key);
}

}  // namespace

PlaybackCacheInfo PlaybackCacheInfo::fromMap(const Json &map) {
  // An answer that is no object is reported under the first key that would be looked up.
  if (!map.is_object()) throw PlaybackCacheFormatError("Invalid videoBytes");
  PlaybackCacheInfo info;
  info.videoBytes = sizeAt(map, "videoBytes", false);
  info.audioBytes = sizeAt(map, "audioBytes", false);
  info.temporaryBytes = sizeAt(map, "temporaryBytes", false);
  info.videoBudgetBytes = sizeAt(map, "videoBudgetBytes", false);
  info.audioBudgetBytes = sizeAt(map, "audioBudgetBytes", false);
  info.otherFiles = sizeAt(map, "otherFiles", true);
  info.otherBytes = sizeAt(map, "otherBytes", true);
  const auto busy = map.find("busy");
  // A missing or non-boolean "busy" reads as false and does not fail, unlike the sizes.
  info.busy = busy != map.end() && busy->is_boolean() && busy->get<bool>();
  // The reason is checked for its type but not stored. Its exception is not a
  // PlaybackCacheFormatError, so a caller that handles just that type would let it pass.
  const auto reason = map.find("busyReason");
  if (reason != map.end() && !reason->is_null() && !reason->is_string()) {
    throw std::invalid_argument("busyReason is not a text");
  }
  return info;
}

PlaybackCacheInfo PlaybackCacheInfo::withBusy(bool value) const {
  PlaybackCacheInfo copy = *this;
  copy.busy = value;
  return copy;
}

PlaybackCacheClearResult PlaybackCacheClearResult::fromMap(const Json &map) {
  const auto invalid = [] { return PlaybackCacheFormatError("Invalid cache clear result"); };
  if (!map.is_object()) throw invalid();
  const auto count = [&](const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number_integer()) throw invalid();
    // The unsigned case is tested in its own type: read as signed first, a value above INT64_MAX
    // would no longer be seen as too large.
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() > std::uint64_t(INT64_MAX) : it->get<std::int64_t>() < 0) {
      throw invalid();
    }
    return it->get<std::int64_t>();
  };
  PlaybackCacheClearResult result;
  result.deletedBytes = count("deletedBytes");
  result.deletedFiles = count("deletedFiles");
  const auto failed = map.find("failedFiles");
  if (failed == map.end() || !failed->is_array()) throw invalid();
  result.failedCount = std::int64_t(failed->size());
  const auto remaining = map.find("remaining");
  if (remaining == map.end() || !remaining->is_object()) throw invalid();
  // Works on a copy, as the map passed in is const and the two keys below are replaced.
  Json report = *remaining;
  for (const char *key : {"busy", "busyReason"}) {
    // Erased even when the outer map has no such key, so an inner "busy" of true without an outer
    // one ends as false.
    report.erase(key);
    const auto outer = map.find(key);
    if (outer != map.end()) report[key] = *outer;
  }
  result.remaining = PlaybackCacheInfo::fromMap(report);
  result.busy = result.remaining.busy;
  return result;
}

QString formatPlaybackCacheBytes(std::int64_t n) {
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  if (n < 1048576) return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KiB");
  if (n % 1048576 == 0) return QString::number(n / 1048576) + QStringLiteral(" MiB");
  return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
}

namespace {

// The cache's answer, with the camera's recordings that wait to be saved as files kept
// beside it: the card shows them and its clear never touches them.
QCoro::Task<Json> askCache(QString method) {
  const bool clear = method == QLatin1String("clearCache");
  QCoro::Task<Json> asking = FfmpegCompatibleVideo::cache(clear);
  Json answer = co_await asking;
  // Counted after the cache has answered, so a failed cache request throws before this step, and a
  // clear is followed by a fresh count.
  QCoro::Task<FollowRecordingsUsage> counting = runOnWorker([] { return followRecordingsUsage(); });
  const FollowRecordingsUsage recordings = co_await counting;
  const auto remaining = answer.find("remaining");
  // Points into answer, so the writes below change what is returned. An info answer is itself the
  // report; a clear answer holds it under "remaining", and without that key the pointer is null
  // and fromMap() rejects the answer later.
  Json *report = !clear ? &answer : remaining != answer.end() ? &*remaining : nullptr;
  if (recordings.files > 0 && report && report->is_object()) {
    (*report)["otherFiles"] = recordings.files;
    (*report)["otherBytes"] = recordings.bytes;
  }
  co_return answer;
}

}  // namespace

PlaybackCacheService::PlaybackCacheService() : invoke_(askCache) {}

QCoro::Task<PlaybackCacheInfo> PlaybackCacheService::info() const {
  // The local copy keeps the function object, and whatever it captured, alive until the answer
  // arrives, even if this service is destroyed during the wait.
  const Invoke invoke = invoke_;
  QCoro::Task<Json> asking = invoke(QStringLiteral("cacheInfo"));
  const Json map = co_await asking;
  co_return PlaybackCacheInfo::fromMap(map);
}

QCoro::Task<PlaybackCacheClearResult> PlaybackCacheService::clear() const {
  const Invoke invoke = invoke_;
  QCoro::Task<Json> clearing = invoke(QStringLiteral("clearCache"));
  const Json map = co_await clearing;
  co_return PlaybackCacheClearResult::fromMap(map);
}
