/*
 * Runs the card's two operations as coroutines over one shared set of flags, report and messages.
 * Loading, confirming and clearing exclude each other: each operation checks canRefresh() and
 * raises its flag before its first wait, so a second call returns at once. Each step ends in
 * changed(), from which a listener rereads the whole state. The object may be deleted during a
 * wait, so members are touched afterwards only behind a QPointer check.
 */
#include "features/settings/playback_cache_card_state.h"

#include <QDebug>
#include <QPointer>

#include "infrastructure/channels/method_channel.h"

PlaybackCacheCardState::PlaybackCacheCardState(PlaybackCacheService service, ConfirmClear confirm, QObject *parent)
    : QObject(parent), service_(std::move(service)), confirm_(std::move(confirm)) {}

QList<std::pair<QString, bool>> PlaybackCacheCardState::reportLines() const {
  QList<std::pair<QString, bool>> lines;
  if (!info_) return lines;
  const PlaybackCacheInfo &i = *info_;
  lines.append({QStringLiteral("兼容视频 ") + formatPlaybackCacheBytes(i.videoBytes), false});
  lines.append({QStringLiteral("临时文件 ") + formatPlaybackCacheBytes(i.temporaryBytes), false});
  lines.append({QStringLiteral("合计 ") + formatPlaybackCacheBytes(i.totalBytes()), false});
  if (i.otherFiles > 0) {
    lines.append({QStringLiteral("保留 ") + QString::number(i.otherFiles) + QStringLiteral(" 项其他文件（") +
                      formatPlaybackCacheBytes(i.otherBytes) + QStringLiteral("），未纳入清理。"),
                  true});
  }
  if (i.busy) lines.append({QStringLiteral("缓存正在使用或准备中，请先退出练习页再刷新。"), true});
  return lines;
}

QCoro::Task<void> PlaybackCacheCardState::refresh() {
  if (!canRefresh()) co_return;
  QPointer<PlaybackCacheCardState> self = this;
  // A copy in the coroutine frame keeps the service alive for the whole request, even if this
  // object is deleted meanwhile.
  const PlaybackCacheService service = service_;
  loading_ = true;
  error_.reset();
  notice_.reset();
  emit changed();
  try {
    QCoro::Task<PlaybackCacheInfo> asking = service.info();
    PlaybackCacheInfo report = co_await asking;
    if (self) info_ = report;
  } catch (const std::exception &failure) {
    qDebug() << "reading the playback cache failed:" << failure.what();
    if (self) {
      // A failed read also drops the previous report, so canClear() turns false until a later
      // refresh succeeds.
      info_.reset();
      error_ = kCacheReadFailed;
    }
  }
  if (!self) co_return;
  loading_ = false;
  emit changed();
}

QCoro::Task<void> PlaybackCacheCardState::clear() {
  if (!canRefresh() || !info_ || info_->busy) co_return;
  QPointer<PlaybackCacheCardState> self = this;
  const PlaybackCacheService service = service_;
  const ConfirmClear confirm = confirm_;
  confirming_ = true;
  emit changed();
  bool confirmed = false;
  try {
    // With no callback set, confirmed stays false and nothing is deleted.
    if (confirm) {
      QCoro::Task<bool> asking = confirm();
      confirmed = co_await asking;
    }
  } catch (...) {
    if (self) {
      confirming_ = false;
      emit changed();
    }
    // The flag is released first, otherwise both operations would stay locked; the failure then
    // goes on to the caller.
    throw;
  }
  if (!self) co_return;
  confirming_ = false;
  if (!confirmed) {
    emit changed();
    co_return;
  }
  // Nothing waits between dropping confirming_ and raising this flag, so no other operation can
  // slip in.
  clearing_ = true;
  error_.reset();
  notice_.reset();
  emit changed();
  try {
    QCoro::Task<PlaybackCacheClearResult> clearing = service.clear();
    const PlaybackCacheClearResult r = co_await clearing;
    if (!self) co_return;
    info_ = r.remaining;
    // Failures come first, even when files were deleted: 1536 bytes deleted and 2 failures give a
    // notice with "1.5 KiB" and 2.
    if (r.failedCount > 0) {
      notice_ = QStringLiteral("已清理 ") + formatPlaybackCacheBytes(r.deletedBytes) + QStringLiteral("，仍有 ") +
                QString::number(r.failedCount) + QStringLiteral(" 个文件未能清理，请稍后重试。");
    } else if (r.deletedFiles > 0) {
      notice_ = QStringLiteral("已清理 ") + formatPlaybackCacheBytes(r.deletedBytes) + QStringLiteral("，需要时会重新生成。");
    } else if (r.busy) {
      // Nothing was deleted because the cache is in use: that is a refusal, not an empty cache.
      notice_ = kCacheBusyNotice;
    } else {
      notice_ = kCacheAlreadyEmpty;
    }
  } catch (const PlatformException &failure) {
    if (self) {
      if (failure.code() == QLatin1String("cache_busy")) {
        // The sizes are still worth showing, so the report is kept and only marked busy, which
        // disables clearing until a refresh.
        if (info_) info_ = info_->withBusy(true);
        notice_ = kCacheBusyNotice;
      } else {
        info_.reset();
        error_ = kCacheClearFailed;
      }
    }
  } catch (const std::exception &failure) {
    qDebug() << "clearing the playback cache failed:" << failure.what();
    if (self) {
      info_.reset();
      error_ = kCacheClearFailed;
    }
  }
  if (!self) co_return;
  clearing_ = false;
  emit changed();
}
