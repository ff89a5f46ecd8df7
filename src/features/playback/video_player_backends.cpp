/*
 * Fills the adapter's service slots with the mpv player, the gapless loop engine and the ffmpeg
 * conversion, and builds adapters on them that differ only in their view preference. Each factory
 * call makes its own set of services, and the lambdas capture nothing, so adapters share no state
 * through them.
 */
#include "features/playback/video_player_backends.h"

#include "infrastructure/media/mpv_player.h"
#include "infrastructure/media/ffmpeg_compatible_video.h"
#include "infrastructure/media/gapless_practice_loop.h"

VideoPlayerServices defaultVideoPlayerServices() {
  VideoPlayerServices services;
  services.createPlayer = [](const QString &path, VideoViewKind kind) {
    return std::make_shared<MpvPlayer>(path, kind);
  };
  services.createLoop = [](LoopRange range, std::function<void()> onChanged) {
    return std::make_shared<GaplessPracticeLoop>(range, std::move(onChanged));
  };
  services.warmUpLoop = [](const QString &source, LoopRange range, std::chrono::milliseconds position,
                           std::function<void()> onFailed) {
    return GaplessPracticeLoop::warmUp(source, range, position, std::move(onFailed));
  };
  services.loopClipKept = [](const QString &source, LoopRange range, std::chrono::milliseconds position) {
    return GaplessPracticeLoop::clipKept(source, range, position);
  };
  services.createConversion = [] { return std::make_shared<FfmpegCompatibleVideo>(); };
  return services;
}

// The view preference stays unset here, whereas the two factories below fix it to false and true.
std::unique_ptr<VideoPlayerAdapter> createVideoPlayerBackend() {
  return std::make_unique<VideoPlayerAdapter>(std::nullopt, defaultVideoPlayerServices());
}

std::unique_ptr<VideoPlayerAdapter> createCompareVideoPlayerBackend() {
  return std::make_unique<VideoPlayerAdapter>(false, defaultVideoPlayerServices());
}

std::unique_ptr<VideoPlayerAdapter> createGhostVideoPlayerBackend() {
  return std::make_unique<VideoPlayerAdapter>(true, defaultVideoPlayerServices());
}
