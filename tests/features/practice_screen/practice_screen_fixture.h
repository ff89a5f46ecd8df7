#pragma once
// A practice screen state on a real library in a temporary folder, a reference
// player adapter on a stand-in platform player, time driven by hand and dialogs
// answered from queues.
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <QFile>
#include <QStringList>

#include "features/practice_screen/practice_screen_state.h"
#include "features/recording/recording_view_model.h"
#include "../media_library/library_screen_fixture.h"
#include "../playback/playback_fakes.h"

namespace fixtures {

// Timers that fire only when the test moves time on.
class ManualTimers : public PracticeTimers {
 public:
  struct Entry {
    TimePoint due;
    std::function<void()> callback;
    bool live = true;
  };

  class Handle : public PracticeTimer {
   public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { entry_->live = false; }
    void cancel() override { entry_->live = false; }
    bool pending() const override { return entry_->live; }

   private:
    std::shared_ptr<Entry> entry_;
  };

  TimePoint now() const override { return now_; }
  std::unique_ptr<PracticeTimer> start(std::chrono::milliseconds delay, std::function<void()> callback) override {
    auto entry = std::make_shared<Entry>(Entry{now_ + delay, std::move(callback)});
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
  }

  // Moves time on, firing every live timer that falls due on the way, in order, with
  // the event loop run after each so the coroutines they wake go on.
  void advance(std::chrono::milliseconds by) {
    const TimePoint target = now_ + by;
    for (;;) {
      std::shared_ptr<Entry> next;
      for (const auto &entry : entries_) {
        if (entry->live && entry->due <= target && (!next || entry->due < next->due)) next = entry;
      }
      if (!next) break;
      now_ = next->due;
      next->live = false;
      next->callback();
      settle();
    }
    now_ = target;
    settle();
  }

  int pendingCount() const {
    return int(std::count_if(entries_.begin(), entries_.end(), [](const auto &e) { return e->live; }));
  }

  static void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }

 private:
  TimePoint now_ = TimePoint(std::chrono::hours(1));
  std::vector<std::shared_ptr<Entry>> entries_;
};

// Answers each dialog from its queue; an empty queue answers as a dismissed dialog.
class QueuePrompts : public PracticePrompts {
 public:
  std::deque<bool> relocate;
  std::deque<std::optional<SlotDialogResult>> slotDialogs;
  std::deque<bool> deletes;
  std::deque<std::optional<QString>> renames;
  std::deque<std::optional<QString>> actions;
  std::deque<std::optional<std::pair<std::int64_t, std::int64_t>>> loopRanges;
  QStringList asked;
  QStringList notices;
  std::vector<SlotDialogRequest> slotRequests;
  std::vector<LoopRangeRequest> loopRequests;

  template <typename T>
  static T next(std::deque<T> &queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }

  QCoro::Task<bool> askRelocateVideo(QString message) override {
    asked << QStringLiteral("relocate");
    co_return next(relocate, false);
  }
  QCoro::Task<std::optional<SlotDialogResult>> editSlot(SlotDialogRequest request) override {
    asked << QStringLiteral("slot");
    slotRequests.push_back(request);
    co_return next<std::optional<SlotDialogResult>>(slotDialogs, std::nullopt);
  }
  QCoro::Task<bool> confirmDeleteSlot(QString name) override {
    asked << QStringLiteral("delete ") + name;
    co_return next(deletes, false);
  }
  QCoro::Task<std::optional<QString>> renameSlot(QString name) override {
    asked << QStringLiteral("rename ") + name;
    co_return next<std::optional<QString>>(renames, std::nullopt);
  }
  QCoro::Task<std::optional<QString>> slotActions(QString name) override {
    asked << QStringLiteral("actions ") + name;
    co_return next<std::optional<QString>>(actions, std::nullopt);
  }
  QCoro::Task<std::optional<std::pair<std::int64_t, std::int64_t>>> editLoopRange(LoopRangeRequest request) override {
    asked << QStringLiteral("loop range");
    loopRequests.push_back(request);
    co_return next<std::optional<std::pair<std::int64_t, std::int64_t>>>(loopRanges, std::nullopt);
  }
  void notify(QString text) override { notices << text; }
};

// Whether the stand-in loop engine prepares, fails or waits for the test.
enum class LoopOutcome { fail, ready, hold };

// A background cut the adapter started: its range, whether its handle was dropped, and
// how to make it fail.
struct WarmUpRecord {
  QString source;
  LoopRange range;
  bool cancelled = false;
  std::function<void()> fail;
};
class FakeWarmUp : public LoopWarmUp {
 public:
  explicit FakeWarmUp(std::shared_ptr<WarmUpRecord> record) : record_(std::move(record)) {}
  ~FakeWarmUp() override { record_->cancelled = true; }

 private:
  std::shared_ptr<WarmUpRecord> record_;
};

struct PracticeRig {
  LibraryRig library;
  std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
  QueuePrompts prompts;
  std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
  std::deque<PlayerScript> scripts;
  std::vector<std::shared_ptr<FakePlayer>> players;
  std::vector<std::shared_ptr<FakeLoop>> loops;
  std::vector<std::shared_ptr<WarmUpRecord>> warmUps;
  LoopOutcome loopOutcome = LoopOutcome::fail;
  // Whether play finds the range's clip cut; when not, the first pass plays on the player.
  bool clipKept = true;
  std::chrono::milliseconds duration{60000};
  bool editingText = false;
  PracticeScreenDependencies::RecordingFactory recordingFactory;
  int pops = 0;
  PracticeSheets *sheets = nullptr;
  std::unique_ptr<PracticeScreenState> state;

  PracticeRig() { runTask(library.packs.load()); }
  // The final save of a disposed state ends before the folder goes.
  ~PracticeRig() {
    state.reset();
    library.packs.waitForPendingWrites(std::chrono::seconds(10));
  }

  DancePack import(const QString &title = QStringLiteral("Clip")) { return library.import(title); }

  // Stores the pack with `changes` applied.
  DancePack store(const DancePack &pack, const DancePack::Changes &changes) {
    const DancePack changed = pack.copyWith(changes);
    runTask(library.packs.upsert(changed));
    return *library.packs.byId(pack.id());
  }

  VideoPlayerServices services() {
    VideoPlayerServices services;
    services.createPlayer = [this](const QString &path, VideoViewKind kind) {
      PlayerScript script;
      script.duration = duration;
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
      if (loopOutcome == LoopOutcome::ready) loop->gate.complete();
      if (loopOutcome == LoopOutcome::fail) {
        loop->gate.fail(std::make_exception_ptr(std::runtime_error("no loop here")));
      }
      loops.push_back(loop);
      return loop;
    };
    services.warmUpLoop = [this](const QString &source, LoopRange range, std::chrono::milliseconds,
                                 std::function<void()> onFailed) {
      auto record = std::make_shared<WarmUpRecord>(WarmUpRecord{source, range, false, std::move(onFailed)});
      warmUps.push_back(record);
      return std::make_shared<FakeWarmUp>(record);
    };
    services.loopClipKept = [this](const QString &, LoopRange, std::chrono::milliseconds) { return clipKept; };
    services.createConversion = [this] {
      auto conversion = std::make_shared<FakeConversion>(log);
      conversion->result.fail(std::make_exception_ptr(std::runtime_error("no conversion here")));
      return conversion;
    };
    return services;
  }

  // The library, the dialogs, the timers and the stand-in players, as every rig gives them.
  PracticeScreenDependencies baseDependencies() {
    PracticeScreenDependencies deps;
    deps.packs = &library.packs;
    deps.takes = &library.takes;
    deps.picker = library.picker;
    deps.prompts = &prompts;
    deps.timers = timers;
    deps.playerFactory = [this] { return std::make_unique<VideoPlayerAdapter>(std::nullopt, services()); };
    deps.comparePlayerFactory = deps.playerFactory;
    return deps;
  }

  PracticeScreenState &create(const QString &packId, bool resume = false) {
    PracticeScreenDependencies deps = baseDependencies();
    deps.pop = [this] { ++pops; };
    deps.isEditingText = [this] { return editingText; };
    deps.recordingFactory = recordingFactory;
    deps.sheets = sheets;
    state = std::make_unique<PracticeScreenState>(packId, resume, std::move(deps));
    return *state;
  }

  // Creates the state on the pack and opens it.
  PracticeScreenState &open(const DancePack &pack, bool resume = false) {
    create(pack.id(), resume);
    runTask(state->bootstrap());
    return *state;
  }

  FakePlayer &player() { return *players.back(); }

  // The stand-in player reports a new position (and playing state) as the platform does.
  void tick(std::int64_t positionMs, std::optional<bool> playing = std::nullopt) {
    player().position_ = std::chrono::milliseconds(positionMs);
    if (playing) player().playing_ = *playing;
    emit player().changed();
    ManualTimers::settle();
  }

  DancePack stored(const QString &id) const { return *library.packs.byId(id); }

  // Reads the index on disk, as the next start of the app would.
  DancePack onDisk(const QString &id) {
    LocalPackRepository fresh(library.covers, library.root);
    runTask(fresh.load());
    return *fresh.byId(id);
  }

  // Another program rewrites the index: every later write of this repository fails
  // until it reads the index again.
  void changeIndexBehindTheRepository() {
    const QString file = library.root + QStringLiteral("/") + LocalPackRepository::indexFileName();
    QFile index(file);
    index.open(QIODevice::ReadOnly);
    const QByteArray text = index.readAll();
    index.close();
    QFile::remove(file);
    QFile rewritten(file);
    rewritten.open(QIODevice::WriteOnly);
    rewritten.write(text + " ");
  }

  int indexWrites = 0;
  void countWrites() {
    QObject::connect(&library.packs, &LocalPackRepository::changed, [this] { ++indexWrites; });
  }
};

inline SlotDialogResult saveAs(QString name, std::optional<double> speed = std::nullopt, bool overwriteAb = false) {
  return SlotDialogResult{SlotDialogResult::Action::save, std::move(name), speed, overwriteAb};
}

// The take history's n-th take of pack "p", one day older for each n (n below 10).
inline PracticeTake takeAt(int n) {
  PracticeTake::Fields f;
  f.id = QStringLiteral("take_%1").arg(n);
  f.packId = QStringLiteral("p");
  f.videoPath = QStringLiteral("/v%1.mp4").arg(n);
  f.referencePath = QStringLiteral("/r.mp4");
  f.createdAt = *LocalDateTime::fromFields(2026, 1, 10 - n, 8, 0, 0);
  f.referenceEndMs = 1000;
  return PracticeTake(f);
}

}  // namespace fixtures
