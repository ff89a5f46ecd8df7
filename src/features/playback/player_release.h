#pragma once
// Releases a player nobody holds any more: its release runs to the end, then the
// adapter is deleted from the event loop. Failures are logged.
#include <memory>

#include <QCoroTask>

class VideoPlayerAdapter;

QCoro::Task<void> releasePlayerLater(std::unique_ptr<VideoPlayerAdapter> player);
