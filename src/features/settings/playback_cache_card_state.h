#pragma once
// What the playback-cache card shows and does, without widgets: the last report,
// the refresh, the confirmed clear and the result or error line.
#include <functional>
#include <optional>

#include <QObject>
#include <QCoroTask>

#include "features/settings/playback_cache_service.h"

inline const QString kCacheReadFailed = QStringLiteral("无法读取练习缓存，请重试");
inline const QString kCacheClearFailed = QStringLiteral("清理未完成，可能仍有缓存；请刷新后重试。");
inline const QString kCacheBusyNotice = QStringLiteral("缓存正在使用或准备中，请先退出练习页，稍后刷新重试。");
inline const QString kCacheAlreadyEmpty = QStringLiteral("练习播放缓存已为空");

class PlaybackCacheCardState : public QObject {
  Q_OBJECT
 public:
  // Shows the confirmation dialog; true when the user confirmed.
  using ConfirmClear = std::function<QCoro::Task<bool>()>;

  PlaybackCacheCardState(PlaybackCacheService service, ConfirmClear confirm, QObject *parent = nullptr);

  const std::optional<PlaybackCacheInfo> &info() const { return info_; }
  bool isLoading() const { return loading_; }
  bool isClearing() const { return clearing_; }
  bool isConfirming() const { return confirming_; }
  const std::optional<QString> &error() const { return error_; }
  const std::optional<QString> &notice() const { return notice_; }

  bool canRefresh() const { return !loading_ && !clearing_ && !confirming_; }
  bool canClear() const { return canRefresh() && info_ && !info_->busy && info_->totalBytes() > 0; }

  // The report lines in order: (text, muted).
  QList<std::pair<QString, bool>> reportLines() const;

  QCoro::Task<void> refresh();
  QCoro::Task<void> clear();

 signals:
  void changed();

 private:
  PlaybackCacheService service_;
  ConfirmClear confirm_;
  std::optional<PlaybackCacheInfo> info_;
  bool loading_ = false;
  bool clearing_ = false;
  bool confirming_ = false;
  std::optional<QString> error_;
  std::optional<QString> notice_;
};
