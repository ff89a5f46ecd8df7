/*
 * Keeps the adapter alive across its awaited release, logs whatever that throws, and in either
 * case then hands the object to deleteLater; null returns at once.
 */
#include "features/playback/player_release.h"

#include <QDebug>

#include "features/playback/video_player_adapter.h"

QCoro::Task<void> releasePlayerLater(std::unique_ptr<VideoPlayerAdapter> player) {
  if (!player) co_return;
  try {
    auto releasing = player->release();
    co_await releasing;
  } catch (const std::exception &e) {
    qWarning().noquote() << "releasing a player failed:" << e.what();
  } catch (...) {
    qWarning().noquote() << "releasing a player failed";
  }
  player.release()->deleteLater();
}
