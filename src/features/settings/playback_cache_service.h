#pragma once
// The settings card's access to the compatible-video cache: its size report and its
// clear, read strictly from the cache's answer maps.
#include <cstdint>
#include <functional>
#include <stdexcept>

#include <QString>
#include <QCoroTask>

#include "core/json/json.h"

// A report or clear answer that lacks the form the card relies on.
class PlaybackCacheFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PlaybackCacheInfo {
  std::int64_t videoBytes = 0;
  std::int64_t audioBytes = 0;
  std::int64_t temporaryBytes = 0;
  std::int64_t videoBudgetBytes = 0;
  std::int64_t audioBudgetBytes = 0;
  std::int64_t otherFiles = 0;
  std::int64_t otherBytes = 0;
  bool busy = false;

  // PlaybackCacheFormatError "Invalid <key>" for the first size that is absent, not an
  // integer or negative ("otherFiles" and "otherBytes" may be absent or null); busy only when
  // "busy" is the boolean true. A "busyReason" that is present and not a text fails with
  // std::invalid_argument.
  static PlaybackCacheInfo fromMap(const Json &map);
  PlaybackCacheInfo withBusy(bool value) const;
  // What clearing can remove.
  std::int64_t totalBytes() const { return videoBytes + audioBytes + temporaryBytes; }
  bool operator==(const PlaybackCacheInfo &) const = default;
};

struct PlaybackCacheClearResult {
  std::int64_t deletedBytes = 0;
  std::int64_t deletedFiles = 0;
  std::int64_t failedCount = 0;
  PlaybackCacheInfo remaining;
  // The clear deleted nothing because the cache was in use (the answer's outer "busy").
  bool busy = false;

  // PlaybackCacheFormatError "Invalid cache clear result" unless the counts are integers
  // >= 0, "failedFiles" a list and "remaining" a map. The remaining report takes "busy"
  // and "busyReason" from the outer map.
  static PlaybackCacheClearResult fromMap(const Json &map);
};

// "1023 B", "1.5 KiB", "3 MiB", "3.5 MiB".
QString formatPlaybackCacheBytes(std::int64_t bytes);

class PlaybackCacheService {
 public:
  // Answers "cacheInfo" or "clearCache" with the cache's map; failures pass on unchanged.
  using Invoke = std::function<QCoro::Task<Json>(QString method)>;

  // The compatible-video cache itself.
  PlaybackCacheService();
  explicit PlaybackCacheService(Invoke invoke) : invoke_(std::move(invoke)) {}

  QCoro::Task<PlaybackCacheInfo> info() const;
  QCoro::Task<PlaybackCacheClearResult> clear() const;

 private:
  Invoke invoke_;
};
