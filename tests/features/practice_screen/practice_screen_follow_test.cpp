// Follow recording on the practice state: countdown, recording, the finish at the end
// of the range, review, take history and delete, camera loss at each stage, and the
// older single recording migrated into a take.
#include <gtest/gtest.h>

#include <deque>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/completion.h"
#include "core/state_error.h"
#include "infrastructure/media/follow_recording_folder.h"
#include "practice_screen_fixture.h"
#include "support/media_fixtures.h"

using namespace std::chrono_literals;
using fixtures::PracticeRig;
using fixtures::runTask;
using fixtures::waitUntil;
using Status = RecordingStatus;

namespace {

// The temporary recordings folder lives in a test folder, not in the user's cache.
class CacheHome {
 public:
  // The old value is read in the initializer list, before the body overwrites the variable. The
  // variable covers the whole process, so two of these alive at once must end in reverse order of
  // their creation.
  CacheHome() : old_(qgetenv("XDG_CACHE_HOME")) { qputenv("XDG_CACHE_HOME", dir_.path().toUtf8()); }
  // Runs before the members are destroyed, so the variable stops pointing at the temporary folder
  // before dir_ removes it.
  ~CacheHome() { qputenv("XDG_CACHE_HOME", old_); }

 private:
  QTemporaryDir dir_;
  QByteArray old_;
};

// A camera whose stop hands back a real MP4 written by ffmpeg into the temporary
// recordings folder, as the recorder does. Starts and stops may wait for the test.
class FfmpegCamera : public FollowCamHandle {
 public:
  // What isReady() answers. A test can hand over a camera that is not ready and turn this on
  // later, on the same object.
  bool ready = true;
  bool recording = false;
  // Empty means the start goes through at once. When set, startRecording() has been counted but
  // recording stays false until the test completes the gate.
  std::optional<Completion<void>> startGate;
  // Works like startGate for the stop: the call is counted, but no file exists and recording stays
  // true until the gate is completed.
  std::optional<Completion<void>> stopGate;
  // The stop fails and the recorder still says it records (a recorder stuck on a full disk).
  bool stopFails = false;
  // starts and stops count calls, not successes. They go up before any gate or failure, so a test
  // can show that a second call was not even tried.
  int starts = 0;
  int stops = 0;
  // The path of the latest file this camera wrote. Tests look at it to see whether the recorder's
  // own file was kept or removed after a save.
  QString lastFile;

  bool isReady() const override { return ready; }
  bool isRecording() const override { return recording; }
  QCoro::Task<void> startRecording() override {
    ++starts;
    if (startGate) {
      // The coroutine waits on its own copy of the gate, which shares its outcome with the one in
      // startGate. Completing either wakes it.
      Completion<void> gate = *startGate;
      co_await gate;
    }
    recording = true;
  }
  QCoro::Task<std::optional<QString>> stopRecording() override {
    ++stops;
    if (stopGate) {
      Completion<void> gate = *stopGate;
      co_await gate;
    }
    // Thrown before recording is cleared, so isRecording() still answers true afterwards and
    // lastFile keeps its previous value.
    if (stopFails) throw StateError(QStringLiteral("recorder stuck"));
    recording = false;
    // Set before the video is made, so lastFile names the path even when ffmpeg fails.
    lastFile = followRecordingOutputPath();
    if (!fixtures::makeVideo(lastFile, 1.0, 160, 120, 15, false)) throw StateError(QStringLiteral("ffmpeg failed"));
    std::optional<QString> path = lastFile;
    co_return path;
  }
  // No first-frame time is offered, so the recordings in these tests are saved without one from
  // the camera.
  QCoro::Task<std::optional<CaptureFrameTiming>> captureRecordingFirstFrame() override { co_return std::nullopt; }
};

// The take store the recording saves through: the library's own, behind a gate the
// test may hold, and failing while told to.
class SlowTakes : public TakeRepository {
 public:
  // Keeps only a reference, so the real store must outlive this object. FollowRig declares the rig
  // that owns the store first for this reason.
  explicit SlowTakes(TakeRepository &real) : real_(real) {}
  // When set, a save waits here after it has been counted and before anything reaches the real
  // store. That holds the recording in its saving status for as long as a test needs.
  std::optional<Completion<void>> saveGate;
  bool failSaves = false;
  // Counts attempts, including those that then fail or are still held at the gate.
  int saves = 0;

  QCoro::Task<PracticeTake> save(PracticeTake take) override {
    ++saves;
    if (saveGate) {
      Completion<void> gate = *saveGate;
      co_await gate;
    }
    // Read after the gate, so a test may decide on failure while the save is being held. The real
    // store is not touched by a failing save, and the take does not get stored.
    if (failSaves) throw StateError(QStringLiteral("disk full"));
    auto saving = real_.save(std::move(take));
    co_return co_await saving;
  }
  // This and the calls below go straight to the real store. The gate and the failure switch apply
  // to save() alone.
  QCoro::Task<PracticeTake> update(PracticeTake take) override { return real_.update(std::move(take)); }
  QCoro::Task<PracticeTake> updateWith(QString id, TakeChange change) override {
    return real_.updateWith(std::move(id), std::move(change));
  }
  QCoro::Task<std::vector<PracticeTake>> listForPack(QString id) override { return real_.listForPack(std::move(id)); }
  QCoro::Task<void> deleteTake(QString id) override { return real_.deleteTake(std::move(id)); }
  QCoro::Task<void> deleteForPack(QString id, bool videos) override { return real_.deleteForPack(std::move(id), videos); }
  QCoro::Task<bool> moveReferences(QString id, QString from, QString to) override {
    return real_.moveReferences(std::move(id), std::move(from), std::move(to));
  }
  QCoro::Task<std::int64_t> ownedStorageBytesForPack(QString id) override {
    return real_.ownedStorageBytesForPack(std::move(id));
  }

 private:
  TakeRepository &real_;
};

// The countdown's seconds, released by the test.
struct ManualDelay {
  // One entry for each wait that has begun and has not been released, oldest first. A cancelled
  // countdown leaves its entry here, because nothing but releaseOne() removes it.
  std::deque<Completion<void>> waiting;
  // Ends the second being waited for (the next one may start at once).
  void releaseOne() {
    if (waiting.empty()) return;
    Completion<void> gate = waiting.front();
    // Taken off before it is completed, so that when the countdown resumes and adds its next
    // second, the queue holds just that new one. The tests wait for a size of exactly 1 between
    // releases.
    waiting.pop_front();
    gate.complete();
    // Runs the event loop so that whatever the completed second woke has a chance to go on before
    // the caller checks anything.
    fixtures::ManualTimers::settle();
  }
};

// Ignores the length asked for: the wait ends only when the test releases it. The ManualDelay is
// held by pointer and must still exist when the wait begins.
QCoro::Task<void> manualWait(ManualDelay *delay, std::chrono::milliseconds) {
  Completion<void> gate;
  // The queue gets a copy that shares its outcome with the local gate, so completing the queued
  // one in releaseOne() resumes this coroutine.
  delay->waiting.push_back(gate);
  co_await gate;
}

// Prompts that also answer the follow panels and keep the snackbars.
class FollowPrompts : public fixtures::QueuePrompts {
 public:
  // One snackbar as it was asked for. An empty action means that no button was offered; run is
  // what pressing the button would do, and a test calls it itself.
  struct Snack {
    QString text;
    std::chrono::milliseconds duration;
    QString action;
    std::function<void()> run;
  };
  // One entry for each review that was opened: the video's path, followed by " +compare" when
  // comparing was offered too.
  QStringList reviews;
  // Answers to the delete confirmation, used from the front. Once they run out the answer is
  // false, and the take is kept.
  std::deque<bool> deleteAnswers;
  std::vector<TakeHistoryRequest> histories;
  // Inside the history: delete these takes (by index) one after another.
  std::vector<int> deleteInHistory;
  // What each delete in the history reported, in the order of deleteInHistory: true when the take
  // was deleted, false when the confirmation was refused.
  std::vector<bool> deleteResults;
  std::vector<Snack> snacks;

  QCoro::Task<std::optional<bool>> reviewFollow(QString path, bool canCompare) override {
    reviews << path + (canCompare ? QStringLiteral(" +compare") : QString());
    // The review closes at once with false, so a test that reaches it does not wait on a panel.
    co_return false;
  }
  QCoro::Task<std::optional<PracticeTake>> takeHistory(TakeHistoryRequest request) override {
    histories.push_back(request);
    for (int index : deleteInHistory) {
      // The index refers to the list as it was when the history opened, which does not shrink
      // after a delete. So {0, 0} asks about the same take twice.
      auto deleting = request.deleteTake(request.takes.at(index));
      // Each delete is awaited before the next one begins, so the confirmations use up
      // deleteAnswers in a known order.
      deleteResults.push_back(co_await deleting);
    }
    // The history closes without a take having been picked from it.
    co_return std::nullopt;
  }
  QCoro::Task<bool> confirmDeleteTake() override { co_return next(deleteAnswers, false); }
  void snack(QString text, std::chrono::milliseconds duration, QString action, std::function<void()> run) override {
    snacks.push_back({text, duration, action, std::move(run)});
  }
};

// Joins a PracticeRig to a hand-driven camera, countdown and take store for one pack. The member
// order matters: takes and pack are both initialized from rig, so rig has to come before them.
struct FollowRig {
  // First, so that the cache folder is redirected before anything else in the rig is built and is
  // put back after everything else has gone.
  CacheHome cache;
  PracticeRig rig;
  FollowPrompts prompts;
  FfmpegCamera camera;
  std::unique_ptr<SlowTakes> takes = std::make_unique<SlowTakes>(rig.library.takes);
  ManualDelay delay;
  DancePack pack = rig.import();

  FollowRig() {
    // The repository passed in is ignored: the recording saves through the SlowTakes wrapper
    // instead, which ends in the same library store.
    rig.recordingFactory = [this](TakeRepository &) {
      RecordingViewModel::Options options;
      // The lambda is not a coroutine itself. It hands the pointer to manualWait, whose arguments
      // live in the coroutine's own frame, so the wait does not depend on the lambda staying
      // alive.
      options.delay = [this](std::chrono::milliseconds d) { return manualWait(&delay, d); };
      options.cameraWatchdog = 100ms;
      return std::make_unique<RecordingViewModel>(*takes, options);
    };
  }

  PracticeScreenState &open() {
    // The old state has to end before the new one is built. Assignment alone would construct the
    // new state first, and two states would then be working on the same pack for a moment.
    // References returned by an earlier open() are dead after this line.
    rig.state.reset();
    rig.state = std::make_unique<PracticeScreenState>(pack.id(), false, dependencies());
    // Loads the pack and its takes to the end, so a test may check the state right after opening.
    runTask(state().bootstrap());
    return state();
  }

  // Takes the place of PracticeRig's own dependencies so that FollowPrompts answers the dialogs
  // and the pops are counted here. PracticeRig::pops stays at zero in these tests.
  PracticeScreenDependencies dependencies() {
    PracticeScreenDependencies deps;
    deps.packs = &rig.library.packs;
    // The state reads, migrates and deletes through the real store. Only the recording goes
    // through SlowTakes, so a failing save there does not disturb the history.
    deps.takes = &rig.library.takes;
    deps.picker = rig.library.picker;
    deps.prompts = &prompts;
    deps.timers = rig.timers;
    deps.playerFactory = [this] { return std::make_unique<VideoPlayerAdapter>(std::nullopt, rig.services()); };
    deps.comparePlayerFactory = deps.playerFactory;
    deps.recordingFactory = rig.recordingFactory;
    deps.pop = [this] { ++pops; };
    return deps;
  }
  int pops = 0;

  // Valid only after open(), since rig.state is null before it and while a test has reset it.
  PracticeScreenState &state() { return *rig.state; }

  // Stores a take of the pack with `video` as its recording, half a second of the reference.
  PracticeTake saveTake(const QString &video, const QString &id, LocalDateTime createdAt) {
    PracticeTake::Fields t;
    t.id = id;
    t.packId = pack.id();
    t.videoPath = video;
    t.referencePath = pack.videoPath();
    t.createdAt = createdAt;
    t.referenceEndMs = 500;
    // Saved through the real store, past the gate and the failure switch. Use the returned take's
    // videoPath rather than the path passed in, because the returned one is what the store holds.
    return runTask(rig.library.takes.save(PracticeTake(t)));
  }
  // Needs a state whose recording exists; the tests call it after entering follow mode.
  RecordingViewModel &recording() { return *state().recording(); }

  void enterFollow() {
    runTask(state().setMode(PracticeMode::follow));
    // No preview runs here, so the test hands over the camera that a preview would report once it
    // had opened. The state gets a plain pointer, and the rig keeps ownership.
    state().onFollowCamReady(&camera);
  }

  // Presses the main button and runs the countdown out; the start task keeps running.
  void startRecording() {
    // The returned task is dropped on purpose: it ends only after the countdown, which is released
    // below, so waiting for it here would block.
    state().toggleFollowRecord();
    // The countdown asks for one second at a time, so each release must be followed by a wait for
    // the next. Three releases make up the 3 seconds. A failed ASSERT leaves only this helper, so
    // callers check the recording status themselves afterwards.
    ASSERT_TRUE(waitUntil([&] { return delay.waiting.size() == 1; }));
    delay.releaseOne();
    ASSERT_TRUE(waitUntil([&] { return delay.waiting.size() == 1; }));
    delay.releaseOne();
    ASSERT_TRUE(waitUntil([&] { return delay.waiting.size() == 1; }));
    delay.releaseOne();
  }

  // Asks the store, not the state, so a test can compare what was really kept with what
  // packTakes() shows.
  std::vector<PracticeTake> storedTakes() { return runTask(rig.library.takes.listForPack(pack.id())); }
};

// Follows one recording over a loop from 10 s to 20 s, from the button press to the deletion of
// its take.
TEST(PracticeScreenFollow, CountdownRecordingFinishAtTheEndOnceReviewAndDelete) {
  FollowRig f;
  PracticeScreenState &state = f.open();
  f.enterFollow();
  EXPECT_EQ(state.followStatus(), QStringLiteral("左侧看示范 · 右侧自拍取景可收起 · 录像仅存本机"));
  state.viewModel()->markStart(10000);
  state.viewModel()->markEnd(20000);
  ASSERT_TRUE(state.loopEnabled());

  // Not run through runTask, which would wait for a countdown that only the test can move on.
  state.toggleFollowRecord();
  ASSERT_TRUE(waitUntil([&] { return f.delay.waiting.size() == 1; }));
  EXPECT_EQ(f.recording().status(), Status::countdown);
  EXPECT_EQ(state.followStatus(), QStringLiteral("音乐已暂停 · 倒数 3 秒后录制并续播"));
  EXPECT_EQ(state.followMainButtonFace().label, QStringLiteral("取消倒计时"));
  EXPECT_TRUE(state.followMainButtonFace().enabled);
  // The reference plays through the range: the loop is off while recording.
  EXPECT_FALSE(state.loopEnabled());
  // The jump to the start of the range happens before the countdown, not when the camera starts.
  EXPECT_EQ(state.positionMs(), 10000);
  // A mode change is refused while the recording is active.
  runTask(state.setMode(PracticeMode::solo));
  EXPECT_EQ(state.flashText(), QStringLiteral("请先停止录制"));
  EXPECT_EQ(state.session().mode(), PracticeMode::follow);

  f.delay.releaseOne();
  ASSERT_TRUE(waitUntil([&] { return f.delay.waiting.size() == 1; }));
  f.delay.releaseOne();
  ASSERT_TRUE(waitUntil([&] { return f.delay.waiting.size() == 1; }));
  f.delay.releaseOne();
  ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::recording; }));
  EXPECT_EQ(f.camera.starts, 1);
  EXPECT_EQ(state.followStatus(), QStringLiteral("录制中 · 当前片段结束后自动保存"));
  EXPECT_EQ(state.followMainButtonFace().label, QStringLiteral("停止录制"));
  EXPECT_TRUE(state.followRecording());

  // The end of the range arrives while the save is slow: more ticks start nothing.
  f.takes->saveGate.emplace();
  // 15000 lies inside the 10000 to 20000 range, so the recording goes on and the camera is not
  // stopped.
  f.rig.tick(15000, true);
  EXPECT_EQ(f.camera.stops, 0);
  // The tick that reaches the end of the range is what finishes the recording; no button is
  // pressed.
  f.rig.tick(20000, true);
  // In this status the camera has already stopped and written its file, and the store's save is
  // waiting at the gate.
  ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::saving; }));
  // The player keeps reporting positions past the end while the save is held. Each of these ticks
  // could start a second finish, so the counts below must stay at 1.
  for (std::int64_t at : {20040, 20080, 20120}) f.rig.tick(at, true);
  EXPECT_EQ(f.camera.stops, 1);
  EXPECT_EQ(f.takes->saves, 1);
  EXPECT_EQ(state.followStatus(), QStringLiteral("正在保存录像…"));
  EXPECT_FALSE(state.followMainButtonFace().enabled);
  f.takes->saveGate->complete();
  ASSERT_TRUE(waitUntil([&] { return f.prompts.reviews.size() == 1; }));

  const std::vector<PracticeTake> takes = f.storedTakes();
  ASSERT_EQ(takes.size(), 1u);
  const PracticeTake take = takes.front();
  // The take keeps the range it was started with, 10000 to 20000, although the player had moved on
  // to 20120 by the time the save ended.
  EXPECT_EQ(take.referenceStartMs(), 10000);
  EXPECT_EQ(take.referenceEndMs(), 20000);
  // The review shows the stored take's video, not the recorder's temporary file, which is removed.
  EXPECT_EQ(f.prompts.reviews, QStringList{take.videoPath() + QStringLiteral(" +compare")});
  EXPECT_EQ(f.camera.stops, 1);
  EXPECT_EQ(state.packTakes().size(), 1);
  EXPECT_EQ(state.flashText(), QStringLiteral("已保存本机录像（共 1 条）· 点「录像历史」可对照/删条"));
  EXPECT_EQ(state.followStatus(), QStringLiteral("录像保存在本机，可回看或直接与参考对照"));
  // The loop is back, at the position the recording ended.
  EXPECT_TRUE(state.loopEnabled());
  EXPECT_EQ(state.session().positionMs(), 20120);
  // The pack remembers the take; the recorder's temporary file has gone, the take's stays.
  EXPECT_EQ(f.rig.onDisk(f.pack.id()).lastFollowRecordingPath(), take.videoPath());
  EXPECT_TRUE(QFileInfo(take.videoPath()).size() > 0);
  // Waited for rather than checked at once, since the temporary file may go a little after the
  // review has opened.
  EXPECT_TRUE(waitUntil([&] { return !QFile::exists(f.camera.lastFile); }));
  EXPECT_TRUE(state.lastFollowFileExists());

  // The history lists it; "取消" keeps it, "删除" removes the take and its video.
  const qint64 size = QFileInfo(take.videoPath()).size();
  f.prompts.deleteInHistory = {0, 0};
  f.prompts.deleteAnswers = {false, true};
  runTask(state.showTakeHistory());
  ASSERT_EQ(f.prompts.histories.size(), 1u);
  EXPECT_EQ(f.prompts.histories[0].takes.size(), 1);
  EXPECT_EQ(f.prompts.histories[0].storedBytes, size);
  EXPECT_EQ(f.prompts.deleteResults, (std::vector<bool>{false, true}));
  EXPECT_TRUE(f.storedTakes().empty());
  EXPECT_TRUE(state.packTakes().isEmpty());
  EXPECT_FALSE(QFile::exists(take.videoPath()));
  // The pack's last recording was this very take, so deleting it clears the path as well.
  EXPECT_FALSE(state.lastFollowPath().has_value());
}

// Each refused press ends without a countdown, so runTask can wait for it.
TEST(PracticeScreenFollow, StartIsRefusedWithoutCameraOrRangeAndTheCountdownCancels) {
  FollowRig f;
  PracticeScreenState &state = f.open();
  runTask(state.setMode(PracticeMode::follow));

  // No camera has been handed over yet. The next case hands over one that is not ready, and both
  // get the same message.
  runTask(state.toggleFollowRecord());
  EXPECT_EQ(state.flashText(), QStringLiteral("摄像头尚未就绪"));
  f.camera.ready = false;
  state.onFollowCamReady(&f.camera);
  runTask(state.toggleFollowRecord());
  EXPECT_EQ(state.flashText(), QStringLiteral("摄像头尚未就绪"));
  f.camera.ready = true;

  // A loop wholly past the end of the 60 s video leaves nothing to record.
  state.viewModel()->markStart(70000);
  // The fixture's video lasts 60000 ms, so nothing of 70000 to 80000 lies inside it.
  state.viewModel()->markEnd(80000);
  runTask(state.toggleFollowRecord());
  EXPECT_EQ(state.flashText(), QStringLiteral("当前片段无可录制时长"));
  EXPECT_EQ(f.recording().status(), Status::idle);

  // The button during the countdown cancels it and the loop comes back.
  state.viewModel()->markStart(1000);
  state.viewModel()->markEnd(5000);
  // This start stays suspended on the unreleased second while the next press cancels it.
  state.toggleFollowRecord();
  ASSERT_TRUE(waitUntil([&] { return f.delay.waiting.size() == 1; }));
  EXPECT_FALSE(state.loopEnabled());
  runTask(state.toggleFollowRecord());
  EXPECT_EQ(f.recording().status(), Status::idle);
  EXPECT_TRUE(state.loopEnabled());
  // The countdown was cancelled before its end, so the camera was not asked to start at any point
  // in this test.
  EXPECT_EQ(f.camera.starts, 0);
}

TEST(PracticeScreenFollow, AFailedSaveKeepsTheRecordingForTheRetryButton) {
  FollowRig f;
  PracticeScreenState &state = f.open();
  f.enterFollow();
  f.startRecording();
  ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::recording; }));
  // Set while the camera is still recording, so the stop succeeds and only the save after it
  // fails.
  f.takes->failSaves = true;
  runTask(state.toggleFollowRecord());
  EXPECT_EQ(f.recording().status(), Status::saveFailed);
  EXPECT_EQ(state.followMainButtonFace().label, QStringLiteral("重试保存"));
  EXPECT_TRUE(state.followMainButtonFace().enabled);
  EXPECT_EQ(state.flashText(), QStringLiteral("录像保存失败，文件仍保留；请重试保存"));
  EXPECT_EQ(state.followStatus(), QStringLiteral("录像保存失败，文件仍保留；请重试保存"));
  EXPECT_TRUE(f.storedTakes().empty());
  // The recorder's file is the only copy of the recording at this point, so it must outlast the
  // failure.
  EXPECT_TRUE(QFile::exists(f.camera.lastFile));

  // The same button retries; the recorder's file goes once the take is stored.
  f.takes->failSaves = false;
  runTask(state.toggleFollowRecord());
  EXPECT_EQ(f.recording().status(), Status::idle);
  EXPECT_EQ(f.storedTakes().size(), 1u);
  // Still 1 after the retry: it saves the file that is already there and does not go back to the
  // camera.
  EXPECT_EQ(f.camera.stops, 1);
  // The review opens once, after the retry that stored the take; the failed attempt opened none.
  EXPECT_EQ(f.prompts.reviews.size(), 1);
  EXPECT_TRUE(waitUntil([&] { return !QFile::exists(f.camera.lastFile); }));
}

// A stop that fails never leaves "录制中" on the screen: the failure is shown, the row is
// back to its idle follow state, the camera is opened afresh (its recorder ended), and
// the next recording starts and saves as usual.
TEST(PracticeScreenFollow, AFailedStopShowsTheFailureAndReturnsToTheIdleFollowState) {
  FollowRig f;
  PracticeScreenState &state = f.open();
  f.enterFollow();
  f.startRecording();
  ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::recording; }));
  // Read before the failure, as the check below is on the change. The counter going up by one is
  // what calls for a fresh preview.
  const int pip = state.followPipCounter();
  f.camera.stopFails = true;
  runTask(state.toggleFollowRecord());

  EXPECT_EQ(f.recording().status(), Status::failed);
  EXPECT_FALSE(state.followRecording());
  EXPECT_EQ(state.followStatus(), QStringLiteral("未得到录像文件"));
  EXPECT_EQ(state.flashText(), QStringLiteral("未得到录像文件"));
  const FollowMainButton face = state.followMainButtonFace();
  EXPECT_EQ(face.label, QStringLiteral("开始录制"));
  EXPECT_TRUE(face.enabled);
  EXPECT_FALSE(face.red);
  EXPECT_EQ(state.followPipCounter(), pip + 1);
  EXPECT_TRUE(f.storedTakes().empty());

  // The fresh preview hands over its camera.
  f.camera.stopFails = false;
  // The failed stop threw before clearing this flag, so the test clears it by hand to stand for a
  // newly opened recorder.
  f.camera.recording = false;
  state.onFollowCamReady(&f.camera);
  f.startRecording();
  ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::recording; }));
  runTask(state.toggleFollowRecord());
  EXPECT_EQ(f.recording().status(), Status::idle);
  EXPECT_EQ(f.storedTakes().size(), 1u);
}

// One back press during the countdown cancels it and leaves; the abandoned second ends
// without effect.
TEST(PracticeScreenFollow, BackDuringTheCountdownCancelsItAndLeavesInOnePress) {
  FollowRig f;
  PracticeScreenState &state = f.open();
  f.enterFollow();
  state.viewModel()->markStart(1000);
  state.viewModel()->markEnd(5000);
  state.toggleFollowRecord();
  ASSERT_TRUE(waitUntil([&] { return f.delay.waiting.size() == 1; }));
  ASSERT_EQ(f.recording().status(), Status::countdown);

  // The press both cancels the countdown and leaves, so its task ends without the pending second
  // being released.
  runTask(state.backRequested());
  EXPECT_EQ(f.recording().status(), Status::idle);
  EXPECT_TRUE(state.loopEnabled());
  EXPECT_EQ(f.pops, 1);
  // Wakes the wait the cancelled countdown left behind. It must not start the camera, change the
  // status or leave a second time.
  f.delay.releaseOne();
  EXPECT_EQ(f.recording().status(), Status::idle);
  EXPECT_EQ(f.camera.starts, 0);
  EXPECT_EQ(f.pops, 1);
}

// Back never leaves while a failed save waits for its retry: each press retries once and
// stays while it fails; the press after the take is stored leaves.
TEST(PracticeScreenFollow, BackStaysWhileAFailedSaveWaitsAndLeavesOnceItIsStored) {
  FollowRig f;
  PracticeScreenState &state = f.open();
  f.enterFollow();
  f.startRecording();
  ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::recording; }));
  f.takes->failSaves = true;
  runTask(state.toggleFollowRecord());
  ASSERT_EQ(f.recording().status(), Status::saveFailed);

  // Two presses in a row, each ending with the save still failing, show that repeated presses do
  // not force the way out.
  runTask(state.backRequested());
  runTask(state.backRequested());
  EXPECT_EQ(f.pops, 0);
  EXPECT_EQ(f.recording().status(), Status::saveFailed);
  EXPECT_TRUE(f.storedTakes().empty());

  f.takes->failSaves = false;
  // This one press retries the save, stores the take and then leaves.
  runTask(state.backRequested());
  EXPECT_EQ(f.storedTakes().size(), 1u);
  EXPECT_EQ(f.pops, 1);
}

TEST(PracticeScreenFollow, GoingToTheBackgroundCancelsTheCountdownAndSavesARecordingWithoutReview) {
  FollowRig f;
  PracticeScreenState &state = f.open();
  f.enterFollow();
  state.viewModel()->markStart(1000);
  state.viewModel()->markEnd(5000);
  state.toggleFollowRecord();
  ASSERT_TRUE(waitUntil([&] { return f.delay.waiting.size() == 1; }));
  state.applicationInactive();
  // Checked with no wait in between: the cancel must already have happened when
  // applicationInactive() returns.
  EXPECT_EQ(f.recording().status(), Status::idle);
  EXPECT_TRUE(state.loopEnabled());
  // The abandoned countdown's second ends without effect.
  f.delay.releaseOne();
  EXPECT_EQ(f.recording().status(), Status::idle);

  // The helper expects exactly one waiting second, which holds only because the abandoned one was
  // released above.
  f.startRecording();
  ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::recording; }));
  state.applicationInactive();
  // The save goes on after applicationInactive() has returned, so the test waits for its results.
  ASSERT_TRUE(waitUntil([&] { return f.storedTakes().size() == 1; }));
  // The take reaches the store before the status is idle again and the list is refreshed, so those
  // two are waited for separately.
  ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::idle && state.packTakes().size() == 1; }));
  EXPECT_TRUE(f.prompts.reviews.isEmpty());
  EXPECT_TRUE(state.loopEnabled());
}

TEST(PracticeScreenFollow, CameraLossAtEachStage) {
  // The point the recording has reached when the camera is lost. The last value is an ordinary
  // recording whose save then fails.
  enum class Stage { ready, countdown, starting, recording, stopping, recordingSaveFails };
  struct Case {
    const char *name;
    Stage stage;
    const char *message;
    // How many takes the store holds right after the loss. In the retry case that is 0, and the
    // one take arrives only once the snackbar's action has run.
    size_t takes;
    bool retry;
  };
  const Case cases[] = {
      {"no recording", Stage::ready, "摄像头已中断。检查摄像头连接后，可重新进入跟拍。 已返回单练。", 0, false},
      {"countdown", Stage::countdown, "摄像头已中断。检查摄像头连接后，可重新进入跟拍。 已返回单练。", 0, false},
      {"camera starting", Stage::starting, "摄像头中断，已录部分已保存到录像历史。 已返回单练。", 1, false},
      {"recording", Stage::recording, "摄像头中断，已录部分已保存到录像历史。 已返回单练。", 1, false},
      {"stopping", Stage::stopping, "摄像头中断，已录部分已保存到录像历史。 已返回单练。", 1, false},
      {"recording, the save fails", Stage::recordingSaveFails,
       "摄像头中断，录像文件已保留，尚未保存到录像历史。 已返回单练。", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own library, camera and prompts, so takes and snackbars cannot carry
    // over. A failed ASSERT ends the whole test, not just its case.
    FollowRig f;
    PracticeScreenState &state = f.open();
    f.enterFollow();
    const int counter = state.followPipCounter();
    // What the camera answers only after the loss has been reported; left empty for the stages
    // where nothing is held.
    std::function<void()> afterLoss;
    switch (c.stage) {
      case Stage::ready: break;
      case Stage::countdown:
        state.toggleFollowRecord();
        ASSERT_TRUE(waitUntil([&] { return f.delay.waiting.size() == 1; }));
        break;
      case Stage::starting:
        // Set before the countdown runs out, or the camera would start at once and the starting
        // status would be over before the loss.
        f.camera.startGate.emplace();
        f.startRecording();
        ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::starting; }));
        // The camera answers the start late; what it recorded is still saved.
        afterLoss = [&] { f.camera.startGate->complete(); };
        break;
      case Stage::recording:
        f.startRecording();
        ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::recording; }));
        break;
      case Stage::stopping:
        f.startRecording();
        ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::recording; }));
        // Set only now, so that the start went through and just the stop is held.
        f.camera.stopGate.emplace();
        state.finishFollow();
        ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::stopping; }));
        afterLoss = [&] { f.camera.stopGate->complete(); };
        break;
      case Stage::recordingSaveFails:
        f.startRecording();
        ASSERT_TRUE(waitUntil([&] { return f.recording().status() == Status::recording; }));
        f.takes->failSaves = true;
        break;
    }
    // Kept without waiting: in the starting and stopping cases the gate is still closed, and it is
    // opened only further down.
    auto loss = state.onFollowCameraFatal(kCameraLostMessage);
    if (afterLoss) {
      // Lets the loss handling get under way while the camera call is still held, so the late
      // answer really comes after the loss.
      fixtures::ManualTimers::settle();
      afterLoss();
    }
    ASSERT_TRUE(waitUntil([&] { return !f.prompts.snacks.empty(); }, 15000));
    ASSERT_EQ(f.prompts.snacks.size(), 1u);
    EXPECT_EQ(f.prompts.snacks[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(f.prompts.snacks[0].duration, 5000ms);
    // Only the case whose save failed offers the button; the others carry an empty action.
    EXPECT_EQ(f.prompts.snacks[0].action, c.retry ? QStringLiteral("重试保存") : QString());
    EXPECT_EQ(state.session().mode(), PracticeMode::solo);
    EXPECT_EQ(state.followCam(), nullptr);
    EXPECT_FALSE(state.followStatus().has_value());
    // One more than on entering follow mode: the loss retires the preview exactly once.
    EXPECT_EQ(state.followPipCounter(), counter + 1);
    EXPECT_FALSE(state.handlingCameraLoss());
    EXPECT_EQ(f.storedTakes().size(), c.takes);
    // No review opens after a loss.
    EXPECT_TRUE(f.prompts.reviews.isEmpty());
    if (c.retry) {
      f.takes->failSaves = false;
      // Does what a press on the snackbar's button would do. The screen is already back in solo
      // mode, so the retry has to work from there.
      f.prompts.snacks[0].run();
      ASSERT_TRUE(waitUntil([&] { return f.storedTakes().size() == 1; }));
      ASSERT_TRUE(waitUntil([&] { return state.packTakes().size() == 1; }));
      EXPECT_TRUE(f.prompts.reviews.isEmpty());
    }
    if (c.takes == 1 || c.retry) {
      // The recorder's file was finished: the stored take is a playable MP4.
      const PracticeTake take = f.storedTakes().front();
      EXPECT_GT(QFileInfo(take.videoPath()).size(), 0);
      // Reads the whole file and throws the output away, so it succeeds only if ffmpeg can open
      // and decode the video.
      EXPECT_TRUE(fixtures::runFfmpeg({QStringLiteral("-i"), take.videoPath(), QStringLiteral("-f"),
                                       QStringLiteral("null"), QStringLiteral("-")}));
    }
  }
}

TEST(PracticeScreenFollow, AnOlderRecordingBecomesOneTakeAndStaysDeleted) {
  FollowRig f;
  const QString old = f.rig.library.dir.filePath(QStringLiteral("old_follow.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(old, 0.5, 160, 120, 15, false));
  // The pack as older data has it: a recording path and no take. The mirror default is set because
  // the migrated take must pick it up.
  f.pack = f.rig.store(f.pack, {.lastFollowRecordingPath = old, .mirrorDefault = true});

  PracticeScreenState &state = f.open();
  ASSERT_EQ(state.packTakes().size(), 1);
  const PracticeTake legacy = state.packTakes().front();
  // The id is derived from the pack's id, so another opening arrives at the same id instead of
  // adding a new take.
  EXPECT_EQ(legacy.id(), legacyTakeId(f.pack.id()));
  // The old path says nothing about where in the reference the recording began, so the take is
  // marked as having no known alignment.
  EXPECT_FALSE(legacy.alignmentKnown());
  EXPECT_TRUE(legacy.referenceMirrored());
  EXPECT_EQ(legacy.referencePath(), f.pack.videoPath());
  // The take is given the pack's own creation time as its date.
  EXPECT_EQ(legacy.createdAt(), f.pack.createdAt());

  // Opening the pack again adds no second one.
  f.open();
  EXPECT_EQ(f.storedTakes().size(), 1u);

  // Deleted from the history, it does not come back on the next reading, nor after the
  // pack's next progress save and another opening.
  f.prompts.deleteInHistory = {0};
  f.prompts.deleteAnswers = {true};
  runTask(f.state().showTakeHistory());
  EXPECT_TRUE(f.storedTakes().empty());
  // Saves from the state that did the delete. Had it still held the old path, this write would put
  // it back, and the next opening would migrate it again.
  runTask(f.state().persistProgress(true));
  f.open();
  EXPECT_TRUE(f.storedTakes().empty());
  EXPECT_TRUE(f.rig.state->packTakes().isEmpty());
  EXPECT_FALSE(f.rig.onDisk(f.pack.id()).lastFollowRecordingPath().has_value());
  // The user's own file outside the library is left alone.
  EXPECT_TRUE(QFile::exists(old));
}

TEST(PracticeScreenFollow, DeletingTheOlderRecordingAfterANewTakeKeepsTheNewOneAsTheLast) {
  FollowRig f;
  const QString old = f.rig.library.dir.filePath(QStringLiteral("old_follow.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(old, 0.5, 160, 120, 15, false));
  f.pack = f.rig.store(f.pack, {.lastFollowRecordingPath = old});
  f.open();
  ASSERT_EQ(f.storedTakes().size(), 1u);
  const PracticeTake legacy = f.storedTakes().front();
  ASSERT_EQ(legacy.id(), legacyTakeId(f.pack.id()));
  // Left, so its last save is behind us.
  f.rig.state.reset();
  // The closed state's final save may still be running. If it landed after the store below, it
  // could overwrite the new path.
  f.rig.library.packs.waitForPendingWrites(std::chrono::seconds(10));

  // A new take, remembered as the pack's last recording the way a finished one is.
  const QString video = f.rig.library.dir.filePath(QStringLiteral("new_take.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(video, 0.5, 160, 120, 15, false));
  const PracticeTake newer = f.saveTake(video, QStringLiteral("take_new"), LocalDateTime::now());
  // Starts from the pack as the repository holds it now, not from the copy read before the state
  // was opened and closed.
  f.pack = f.rig.store(f.rig.stored(f.pack.id()), {.lastFollowRecordingPath = newer.videoPath()});
  PracticeScreenState &state = f.open();
  ASSERT_EQ(state.packTakes().size(), 2);
  // The list runs from newest to oldest. The new take is dated now and the migrated one carries
  // the pack's creation time, so index 1 below is the migrated one.
  ASSERT_EQ(state.packTakes().back().id(), legacy.id());

  f.prompts.deleteInHistory = {1};
  f.prompts.deleteAnswers = {true};
  runTask(state.showTakeHistory());
  ASSERT_EQ(f.prompts.deleteResults, std::vector<bool>{true});
  EXPECT_EQ(f.storedTakes().size(), 1u);
  // Only deleting the take that the path points to may clear it. Here the path belongs to the
  // other take and must stay.
  EXPECT_EQ(f.rig.onDisk(f.pack.id()).lastFollowRecordingPath(), newer.videoPath());
  EXPECT_EQ(state.lastFollowPath(), newer.videoPath());
  EXPECT_TRUE(state.lastFollowFileExists()) << "回看 stays enabled";
  // The ghost needs a take to show, so it also proves that the remaining one is found as the last
  // recording.
  runTask(state.toggleGhost());
  EXPECT_TRUE(state.ghostOn());
  EXPECT_EQ(state.ghostTake()->id(), newer.id());
}

TEST(PracticeScreenFollow, DeletingTheComparedTakeLetsTheComparisonGo) {
  FollowRig f;
  const QString video = f.rig.library.dir.filePath(QStringLiteral("take.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(video, 0.5, 160, 120, 15, false));
  const PracticeTake stored = f.saveTake(video, QStringLiteral("take_1"), *LocalDateTime::fromFields(2026, 5, 1, 10, 0, 0));
  // The pack points to the take by id and by path, so opening it restores the comparison without
  // anything being picked.
  f.pack = f.rig.store(f.pack, {.compareTakeId = stored.id(), .compareVideoPath = stored.videoPath()});
  PracticeScreenState &state = f.open();
  ASSERT_TRUE(state.comparedTake().has_value());

  f.prompts.deleteInHistory = {0};
  f.prompts.deleteAnswers = {true};
  runTask(state.showTakeHistory());
  EXPECT_EQ(f.prompts.deleteResults, std::vector<bool>{true});
  EXPECT_FALSE(state.comparedTake().has_value());
  EXPECT_TRUE(state.packTakes().isEmpty());
  EXPECT_FALSE(QFile::exists(stored.videoPath()));
}

TEST(PracticeScreenFollow, DeletingTheComparedTakeInCompareModeGivesTheSoundBackToTheReference) {
  FollowRig f;
  const QString video = f.rig.library.dir.filePath(QStringLiteral("take.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(video, 0.5, 160, 120, 15, false));
  const PracticeTake stored = f.saveTake(video, QStringLiteral("take_1"), *LocalDateTime::fromFields(2026, 5, 1, 10, 0, 0));
  // "right" puts the sound on the compared recording, which is why the reference is muted once
  // compare mode is on.
  f.pack = f.rig.store(f.pack, {.compareListen = QStringLiteral("right"),
                                .compareTakeId = stored.id(),
                                .compareVideoPath = stored.videoPath()});
  PracticeScreenState &state = f.open();
  runTask(state.setMode(PracticeMode::compare));
  ASSERT_TRUE(state.comparison());
  ASSERT_EQ(state.compareListen(), CompareListen::right);
  ASSERT_TRUE(state.primary()->muted());

  f.prompts.deleteInHistory = {0};
  f.prompts.deleteAnswers = {true};
  runTask(state.showTakeHistory());
  ASSERT_EQ(f.prompts.deleteResults, std::vector<bool>{true});
  EXPECT_FALSE(state.comparison());
  EXPECT_EQ(state.compareSourceLabel(), QStringLiteral("未选择录像"));
  // With the take gone, staying on the right would leave the muted reference beside a side with
  // nothing to play.
  EXPECT_EQ(state.compareListen(), CompareListen::left);
  EXPECT_FALSE(state.primary()->muted()) << "the reference is heard again";
  // Read back from the index file, because the cleared choice must survive a restart and not just
  // change in memory.
  const DancePack onDisk = f.rig.onDisk(f.pack.id());
  EXPECT_FALSE(onDisk.compareTakeId());
  EXPECT_FALSE(onDisk.compareVideoPath());
  EXPECT_EQ(onDisk.compareListen(), QStringLiteral("left"));
  // Reopened, the pack compares nothing and hears the reference.
  PracticeScreenState &again = f.open();
  EXPECT_FALSE(again.comparedTake());
  EXPECT_EQ(again.compareListen(), CompareListen::left);
}

TEST(PracticeScreenFollow, AMissingOlderRecordingAddsNoTakeAndReviewSaysSo) {
  FollowRig f;
  // The file is not created anywhere, so the pack carries a path to nothing. Opening must not turn
  // it into a take.
  f.pack = f.rig.store(f.pack, {.lastFollowRecordingPath = f.rig.library.dir.filePath(QStringLiteral("gone.mp4"))});
  PracticeScreenState &state = f.open();
  EXPECT_TRUE(state.packTakes().isEmpty());
  EXPECT_FALSE(state.lastFollowFileExists());
  runTask(state.reviewLastFollow());
  EXPECT_EQ(state.flashText(), QStringLiteral("还没有跟拍录像"));
  EXPECT_TRUE(f.prompts.reviews.isEmpty());
}

// ---------------------------------------------------------------- pure rules

TEST(FollowRecordingRules, Range) {
  using R = std::optional<std::pair<std::int64_t, std::int64_t>>;
  // The range is worked out from the loop, the position and the video's length, all in
  // milliseconds; an empty result means there is nothing to record.
  struct Case {
    const char *name;
    R loop;
    std::int64_t position;
    std::int64_t duration;
    R expected;
  };
  const Case cases[] = {
      {"no loop: from the position", std::nullopt, 5000, 60000, R{{5000, 60000}}},
      {"no loop, at the very end: the whole video", std::nullopt, 60000, 60000, R{{0, 60000}}},
      {"loop", R{{1000, 4000}}, 30000, 60000, R{{1000, 4000}}},
      {"B past the end is cut", R{{50000, 70000}}, 0, 60000, R{{50000, 60000}}},
      {"loop wholly past the end", R{{70000, 80000}}, 0, 60000, std::nullopt},
      {"no duration", std::nullopt, 0, 0, std::nullopt},
  };
  // For example, a loop from 50000 to 70000 in a 60000 video gives 50000 to 60000. Without a loop,
  // position 60000 leaves no time, so the range starts again from 0.
  for (const Case &c : cases) EXPECT_EQ(followRecordingRange(c.loop, c.position, c.duration), c.expected) << c.name;
}

TEST(FollowRecordingRules, MainButtonFaces) {
  using Icon = FollowMainButton::Icon;
  // Status empty stands for no recording at all. The expected face lists the label, whether it can
  // be pressed, the icon and whether it is red.
  struct Case {
    std::optional<RecordingStatus> status;
    bool busy;
    FollowMainButton expected;
  };
  // Busy alone does not disable the button: while idle it does, but during the countdown the
  // button must stay usable to cancel. Red belongs to the running recording only.
  const Case cases[] = {
      {std::nullopt, false, {QStringLiteral("开始录制"), true, Icon::record, false}},
      {Status::idle, true, {QStringLiteral("开始录制"), false, Icon::spinner, false}},
      {Status::countdown, true, {QStringLiteral("取消倒计时"), true, Icon::close, false}},
      {Status::starting, true, {QStringLiteral("正在启动…"), false, Icon::spinner, false}},
      {Status::recording, false, {QStringLiteral("停止录制"), true, Icon::stop, true}},
      {Status::saving, true, {QStringLiteral("正在保存…"), false, Icon::spinner, false}},
      {Status::saveFailed, false, {QStringLiteral("重试保存"), true, Icon::record, false}},
      {Status::failed, false, {QStringLiteral("开始录制"), true, Icon::record, false}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(followMainButton(c.status, c.busy), c.expected) << (c.status ? recordingStatusName(*c.status) : "none").toStdString();
  }
}

TEST(FollowRecordingRules, LegacyIdsAndCameraTexts) {
  EXPECT_EQ(legacyTakeId(QStringLiteral("pack_1-A")), QStringLiteral("legacy_pack_1-A"));
  // Each character outside letters, digits, underscore and hyphen becomes one underscore. The dot,
  // the slash, the space and the accented letter give four, the last two side by side.
  EXPECT_EQ(legacyTakeId(QStringLiteral("p.ack/1 é")), QStringLiteral("legacy_p_ack_1__"));

  struct Case {
    const char *name;
    // In order: whether the error came from the camera layer, its code, its description, and the
    // plain text used for other errors.
    CameraFailure failure;
    QString expected;
  };
  // The reference text for a refused permission. Other codes that mean the same must give exactly
  // this message, whatever their case and even when a description is present.
  const QString linuxPermission = humanizeCameraError({true, QStringLiteral("AccessDenied"), QString(), QString()});
  const Case cases[] = {
      {"camera code with denied", {true, QStringLiteral("cameraDenied"), QStringLiteral("x"), QString()}, linuxPermission},
      {"camera code with permission", {true, QStringLiteral("PERMISSION"), QString(), QString()}, linuxPermission},
      {"camera error with description", {true, QStringLiteral("busy"), QStringLiteral("设备忙"), QString()},
       QStringLiteral("摄像头无法启动：设备忙")},
      {"camera error without description", {true, QStringLiteral("busy"), QString(), QString()},
       QStringLiteral("摄像头无法启动：busy")},
      {"other: notauthorized in any case", {false, {}, {}, QStringLiteral("Camera NotAuthorized")},
       QStringLiteral("未获得摄像头权限。请在系统设置中允许 Kolvane 使用摄像头，然后重试跟拍。")},
      {"other: device and null", {false, {}, {}, QStringLiteral("Device is NULL")}, kNoCameraMessage},
      {"other", {false, {}, {}, QStringLiteral("Boom")}, QStringLiteral("摄像头无法启动：Boom")},
  };
  // The description is preferred over the code when there is one, and errors from elsewhere are
  // matched by words in their text, again ignoring case.
  for (const Case &c : cases) EXPECT_EQ(humanizeCameraError(c.failure), c.expected) << c.name;
  // The permission text speaks of Linux, not of another system's settings.
  EXPECT_FALSE(linuxPermission.contains(QStringLiteral("Windows")));
}

}  // namespace
