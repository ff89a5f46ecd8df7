/*
 * Turns playback state into beat batches and sends them one at a time. update() and stop() get a
 * batch from the planner and queue it, and a single running drain() passes each to send().
 * Revisions let send() skip batches that a newer plan has replaced.
 */
#include "infrastructure/media/beat_cue_controller.h"

#include <atomic>

#include <QDateTime>
#include <QPointer>

#include "core/time/epoch_clock.h"
#include "core/unsupported_error.h"

const QString BeatCueController::kChannelName = QStringLiteral("kolvane/beat_cues");

namespace {
std::atomic<int64_t> controllerSequence{0};

// The sequence number keeps owners distinct within this process even when two controllers are made
// in the same microsecond.
QString makeOwner() {
  const std::int64_t micros = epochMicrosecondsNow();
  const int64_t seq = ++controllerSequence;
  return QStringLiteral("practice-%1-%2").arg(micros).arg(seq);
}
}  // namespace

BeatCueController::BeatCueController(BinaryMessenger *messenger, std::function<void()> onUnavailable,
                                     QObject *parent)
    : QObject(parent), channel_(messenger, kChannelName), owner_(makeOwner()), onUnavailable_(std::move(onUnavailable)) {
  clock_.start();
}

double BeatCueController::nowMs() const {
  if (!clock_.isValid()) {
    return 0.0;
  }
  // Whole microseconds are kept as decimals of a millisecond: 1,234,567 ns becomes 1.234.
  return static_cast<double>(clock_.nsecsElapsed() / 1000) / 1000.0;
}

void BeatCueController::update(std::optional<double> bpm, std::optional<int64_t> count1Ms,
                               std::optional<int64_t> loopEndMs, std::optional<int64_t> loopStartMs,
                               int64_t positionMs, double speed) {
  if (disposed_) {
    return;
  }
  auto batch = planner_.update(bpm, count1Ms, loopEndMs, loopStartMs, positionMs, nowMs(), speed);
  if (batch) {
    enqueue(std::move(*batch));
  }
}

void BeatCueController::stop() { enqueue(planner_.stop()); }

void BeatCueController::dispose() {
  if (disposed_) {
    return;
  }
  // Set before stop(), so that send() treats what follows as a stop and later updates are ignored.
  disposed_ = true;
  stop();
  clock_.invalidate();
}

void BeatCueController::enqueue(BeatCueBatch batch) {
  queue_.push_back(std::move(batch));
  // A running drain() picks up the new batch itself; starting a second one would let sends
  // overlap.
  if (!sending_) {
    drain();
  }
}

QCoro::Task<void> BeatCueController::drain() {
  QPointer<BeatCueController> self = this;
  sending_ = true;
  // The controller may be deleted during a send, so `self` is checked before the queue is touched
  // again.
  while (self && !queue_.empty()) {
    BeatCueBatch batch = std::move(queue_.front());
    queue_.pop_front();
    co_await send(std::move(batch));
  }
  if (self) {
    sending_ = false;
  }
}

QCoro::Task<void> BeatCueController::invoke(QString method, QVariantMap arguments) {
  co_await channel_.invokeMethod(std::move(method), QVariant(std::move(arguments)));
}

QCoro::Task<void> BeatCueController::send(BeatCueBatch batch) {
  QPointer<BeatCueController> self = this;
  if (batch.revision != planner_.revision()) {
    co_return;
  }
  const QVariantMap ownerOnly{{QStringLiteral("owner"), owner_}};
  const QString stopMethod = QStringLiteral("stop");
  bool failed = false;
  try {
    if (batch.stop || disposed_) {
      // A player that was never activated needs no stop message.
      if (activated_) {
        co_await invoke(stopMethod, ownerOnly);
      }
      co_return;
    }
    if (!activated_) {
      co_await invoke(QStringLiteral("activate"), ownerOnly);
      if (!self) co_return;
      activated_ = true;
    }
    // Checked again because an update or dispose may have come in while activation was awaited.
    // The batch is then outdated, and a stop is sent instead.
    if (!disposed_ && batch.revision == planner_.revision()) {
      QVariantList events;
      for (const auto &e : batch.events) {
        events.append(e.toMap());
      }
      QVariantMap args{{QStringLiteral("owner"), owner_},
                       {QStringLiteral("revision"), QVariant::fromValue<qlonglong>(batch.revision)},
                       {QStringLiteral("events"), events}};
      co_await invoke(QStringLiteral("schedule"), std::move(args));
    } else {
      co_await invoke(stopMethod, ownerOnly);
    }
  } catch (const std::exception &) {
    failed = true;
  }
  if (!failed || !self) {
    co_return;
  }
  if (activated_) {
    try {
      co_await invoke(stopMethod, ownerOnly);
    } catch (const std::exception &) {
      // The stop after a failure may fail too; nothing more to do.
    }
    if (!self) co_return;
  }
  // Lets a later batch try activation afresh. The batch returned by planner_.stop() is not queued,
  // as the player was already told to stop or was never activated.
  activated_ = false;
  planner_.stop();
  if (!disposed_ && onUnavailable_) {
    try {
      onUnavailable_();
    } catch (const std::exception &e) {
      qDebug() << "beat cue unavailable callback failed:" << e.what();
    }
  }
}

QCoro::Task<QVariantMap> BeatAnalysisService::analyzeVideo(QString videoPath) const {
  throw UnsupportedError(QStringLiteral("此平台自动节拍分析尚未接入，请使用点拍、手填 BPM 和手动定第1拍。"));
  // This co_return makes the function a coroutine, so the error reaches the caller at co_await and
  // not at the call.
  co_return QVariantMap{};
}
