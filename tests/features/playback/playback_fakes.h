/*
 * Lets adapter tests run without a real video backend: a rig builds the adapter on factories that
 * hand it recording fakes, and keeps a shared reference to each fake so that a test can still look
 * at it after the adapter has let it go. The fakes of one rig append to a single string list, so
 * the order of calls across player, loop and conversion can be compared as a whole. A test starts
 * an adapter call, which runs until a fake waits on a Completion, then settles that Completion and
 * checks the outcome. Player scripts must be queued before the open that uses them.
 */
#pragma once
// Stand-ins for the platform player, the loop engine and the conversion that
// record what the adapter asks of them; tests hold gates to pause them mid-way.
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "core/completion.h"
#include "core/ports/compatible_video_conversion.h"
#include "core/ports/platform_video_player.h"
#include "core/ports/practice_loop_engine.h"
#include "core/state_error.h"
#include "features/playback/video_player_adapter.h"
#include "ui/widgets/video_frame_widget.h"

namespace fixtures {

// Decides how one fake player behaves; the defaults give a player that opens at once and reports
// no error.
struct PlayerScript {
  std::exception_ptr initFailure;           // initialize() throws this
  bool becomesInitialized = true;           // isInitialized() after initialize()
  std::optional<QString> errorAfterInit;    // errorDescription() after initialize()
  std::optional<QString> errorAfterSpeed;   // errorDescription() after the speed is set
  // The player gets a copy of the script, and a test completes the gate through the copy it kept.
  std::optional<Completion<void>> initGate; // initialize() waits for it
  QSize size{640, 360};
  std::chrono::milliseconds duration{10000};
};

// Time does not advance while it plays: position_ moves only through seekTo() or when a test
// writes it.
class FakePlayer : public PlatformVideoPlayer {
 public:
  FakePlayer(QString path, VideoViewKind kind, PlayerScript script, std::shared_ptr<QStringList> log)
      : path_(std::move(path)), kind_(kind), script_(std::move(script)), log_(std::move(log)) {}

  // The call is logged before the gate, so it can be seen while a test holds it and also when it
  // fails. A scripted failure is thrown before initialized_ and error_ are set, so neither
  // changes.
  QCoro::Task<void> initialize() override {
    log_->append(QStringLiteral("init ") + path_);
    if (script_.initGate) co_await *script_.initGate;
    if (script_.initFailure) std::rethrow_exception(script_.initFailure);
    initialized_ = script_.becomesInitialized;
    error_ = script_.errorAfterInit;
  }
  bool isInitialized() const override { return initialized_; }
  std::optional<QString> errorDescription() const override { return error_; }
  QCoro::Task<void> setLooping(bool looping) override { record(QStringLiteral("looping %1").arg(looping)); co_return; }
  QCoro::Task<void> setVolume(double volume) override { record(QStringLiteral("volume %1").arg(volume)); co_return; }
  // The scripted error is in place before the gate is awaited, so it can be read while the call is
  // still held.
  QCoro::Task<void> setPlaybackSpeed(double speed) override {
    record(QStringLiteral("speed %1").arg(speed));
    if (script_.errorAfterSpeed) error_ = script_.errorAfterSpeed;
    if (speedGate) co_await *speedGate;
  }
  QCoro::Task<void> seekTo(std::chrono::milliseconds position) override {
    record(QStringLiteral("seek %1").arg(position.count()));
    position_ = position;
    if (seekGate) co_await *seekGate;
  }
  QCoro::Task<void> play() override {
    record(QStringLiteral("play"));
    playing_ = true;
    co_return;
  }
  QCoro::Task<void> pause() override {
    record(QStringLiteral("pause"));
    playing_ = false;
    co_return;
  }
  std::chrono::milliseconds position() const override { return position_; }
  // Empty until a test sets freshPosition, which may differ from position().
  QCoro::Task<std::optional<std::chrono::milliseconds>> queryPosition() override { co_return freshPosition; }
  std::chrono::milliseconds duration() const override { return script_.duration; }
  QSize size() const override { return script_.size; }
  bool isPlaying() const override { return playing_; }
  // A real VideoFrameWidget, so tests can read back its opacity and transform; the object name
  // tells whether mirroring was asked for.
  QWidget *createView(bool mirrored, QWidget *parent) override {
    auto *view = new VideoFrameWidget(parent);
    view->setObjectName(mirrored ? QStringLiteral("video mirrored") : QStringLiteral("video"));
    return view;
  }
  QCoro::Task<void> dispose() override {
    record(QStringLiteral("dispose"));
    disposed = true;
    co_return;
  }

  void record(const QString &what) { log_->append(what); }

  QString path_;
  VideoViewKind kind_;
  PlayerScript script_;
  std::shared_ptr<QStringList> log_;
  bool initialized_ = false;
  bool playing_ = false;
  bool disposed = false;
  std::optional<QString> error_;
  std::chrono::milliseconds position_{0};
  std::optional<std::chrono::milliseconds> freshPosition;
  std::optional<Completion<void>> speedGate;
  std::optional<Completion<void>> seekGate;
};

// Covers [origin_, endMs). Its gate is not optional, so a preparation stays open until a test
// settles it or dispose() fails it.
class FakeLoop : public PracticeLoopEngine {
 public:
  FakeLoop(LoopRange range, std::function<void()> onChanged, std::shared_ptr<QStringList> log)
      : range_(range), onChanged_(std::move(onChanged)), log_(std::move(log)) {}

  LoopRange range() const override { return range_; }
  // Rate and muted are only logged here. The fields of those names change through setRate() and
  // setMuted(), so they show those calls alone.
  QCoro::Task<void> prepare(QString source, std::chrono::milliseconds start, bool muted, double rate) override {
    log_->append(QStringLiteral("loop prepare %1 %2 %3 %4").arg(source).arg(start.count()).arg(muted).arg(rate));
    // With the range [2000, 5000), a start of 1000 gives origin 1000, while a start of 3000 gives
    // 2000.
    origin_ = std::clamp<std::int64_t>(start.count(), 0, range_.startMs);
    position_ = start.count();
    co_await gate;
  }
  // A set playFailure is thrown before playing_ changes and before onChanged_ runs, so the failed
  // loop still counts as paused.
  void play() override {
    if (playFailure) std::rethrow_exception(playFailure);
    playing_ = true;
    onChanged_();
  }
  void pause() override {
    playing_ = false;
    onChanged_();
  }
  void seek(std::chrono::milliseconds position) override {
    log_->append(QStringLiteral("loop seek %1").arg(position.count()));
    // The end is exclusive: a seek to 5000 in a range ending there lands on 4999, while the log
    // keeps the requested value.
    position_ = std::clamp<std::int64_t>(position.count(), origin_, range_.endMs - 1);
  }
  void setRate(double rate) override { this->rate = rate; }
  void setMuted(bool muted) override { this->muted = muted; }
  void dispose() override {
    // Later calls return here, so the gate is failed by the first one only.
    if (disposed) return;
    disposed = true;
    // A preparation in flight fails at once, as the real engine's does when its
    // transcoder is killed.
    gate.fail(std::make_exception_ptr(StateError(QStringLiteral("片段未准备完成"))), true);
  }
  bool playing() const override { return playing_; }
  std::chrono::milliseconds position() const override { return std::chrono::milliseconds(position_); }
  bool contains(std::chrono::milliseconds p) const override { return origin_ <= p.count() && p.count() < range_.endMs; }
  QWidget *view(bool mirrored) override {
    auto *view = new QWidget;
    view->setObjectName(mirrored ? QStringLiteral("loop mirrored") : QStringLiteral("loop"));
    return view;
  }

  LoopRange range_;
  std::function<void()> onChanged_;
  std::shared_ptr<QStringList> log_;
  Completion<void> gate;
  std::int64_t origin_ = 0;
  std::int64_t position_ = 0;
  bool playing_ = false;
  bool disposed = false;
  std::exception_ptr playFailure;  // play() throws it (no sound output)
  double rate = 0;
  bool muted = false;
};

class FakeConversion : public CompatibleVideoConversion {
 public:
  explicit FakeConversion(std::shared_ptr<QStringList> log) : log_(std::move(log)) {}
  // The callback is awaited inside open(), so a failure to play the copy comes out of this task.
  QCoro::Task<void> open(QString source, OpenCallback callback) override {
    log_->append(QStringLiteral("convert ") + source);
    const QString converted = co_await result;
    co_await callback(converted);
  }
  // Leaves result unsettled, so a test can still deliver a copy after the cancel. Repeated calls
  // log one line.
  void cancel() override {
    if (!cancelled) log_->append(QStringLiteral("cancel conversion"));
    cancelled = true;
  }

  std::shared_ptr<QStringList> log_;
  Completion<QString> result;
  bool cancelled = false;
};

// An adapter on fakes, with everything it made kept for inspection.
struct PlaybackRig {
  // The factories capture this rig by address, so it must stay where it was built.
  explicit PlaybackRig(std::optional<bool> preferPlatformView = std::nullopt) {
    VideoPlayerServices services;
    services.createPlayer = [this](const QString &path, VideoViewKind kind) {
      PlayerScript script;
      // Scripts are used up in the order the players are made; with none left, a player gets the
      // defaults.
      if (!scripts.empty()) {
        script = scripts.front();
        scripts.pop_front();
      }
      auto player = std::make_shared<FakePlayer>(path, kind, script, log);
      players.push_back(player);
      return player;
    };
    services.createLoop = [this](LoopRange range, std::function<void()> onChanged) {
      auto loop = std::make_shared<FakeLoop>(range, std::move(onChanged), log);
      loops.push_back(loop);
      return loop;
    };
    // Reads clipKept at the time of the call, so a test may change it after building the rig.
    services.loopClipKept = [this](const QString &, LoopRange, std::chrono::milliseconds) { return clipKept; };
    services.createConversion = [this] {
      auto conversion = std::make_shared<FakeConversion>(log);
      conversions.push_back(conversion);
      return conversion;
    };
    adapter = std::make_unique<VideoPlayerAdapter>(preferPlatformView, std::move(services));
    QObject::connect(adapter.get(), &MediaPlayerController::changed, [this] { ++notices; });
  }

  std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
  std::deque<PlayerScript> scripts;
  std::vector<std::shared_ptr<FakePlayer>> players;
  std::vector<std::shared_ptr<FakeLoop>> loops;
  std::vector<std::shared_ptr<FakeConversion>> conversions;
  int notices = 0;
  // Whether a loop finds its clip cut; when not, play starts on the player and the loop
  // takes over at B.
  bool clipKept = true;
  // Declared last and so destroyed first, while the containers and the counter its callbacks write
  // to still exist.
  std::unique_ptr<VideoPlayerAdapter> adapter;
};

}  // namespace fixtures
