#pragma once
// The three player factories the practice screen is given, and the services
// the adapters they make are built from.
#include <memory>

#include "features/playback/video_player_adapter.h"

// libmpv players, the gapless loop engine and the conversion cache.
VideoPlayerServices defaultVideoPlayerServices();

// The reference player: video drawn by our widget.
std::unique_ptr<VideoPlayerAdapter> createVideoPlayerBackend();
// The comparison player: video drawn by our widget.
std::unique_ptr<VideoPlayerAdapter> createCompareVideoPlayerBackend();
// The ghost overlay player: video in a view of its own.
std::unique_ptr<VideoPlayerAdapter> createGhostVideoPlayerBackend();
