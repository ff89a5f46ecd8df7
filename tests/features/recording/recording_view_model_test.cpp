/*
 * Runs RecordingViewModel through whole recordings, with a camera, reference player, countdown
 * wait and clock that the test controls, and a real LocalTakeRepository in a temporary folder.
 * Harness wires these together and logs each change of status. A test starts a recording, releases
 * the countdown waits one by one, stops or disturbs it, then compares the status history, error
 * text, pending take and saved take. Tasks that must stay open while the test acts go through
 * watch(), which keeps their result or exception in a shared Outcome. Gates and the event loop
 * drive progress, so the order is to act, settle, then check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "support/run_task.h"

#include "core/completion.h"
#include "core/state_error.h"
#include "features/recording/local_take_repository.h"
#include "features/recording/recording_view_model.h"

using namespace std::chrono_literals;
using Status = RecordingStatus;

namespace {

// A camera whose answers the test chooses: at once, a failure, later (when the test opens
// the gate) or never.
class FakeCamera : public FollowCamHandle {
 public:
  // With `later` the call suspends on its gate and, once the test completes that gate, carries on
  // as a success. A gate left closed plays the camera that does not answer.
  enum class Answer { now, fail, later };
  bool ready = true;
  bool recording = false;
  Answer startAnswer = Answer::now;
  // Becomes the value of `recording` when a start fails, so true plays a camera that began to
  // record and then threw. The view model then has footage to deal with although the start failed.
  bool recordsBeforeStartFails = false;
  Answer stopAnswer = Answer::now;
  bool keepsRecordingWhenStopFails = false;
  // Unset, a stop succeeds but hands back no file, which is a different case from a path to an
  // empty file.
  std::optional<QString> stopPath;
  Completion<void> startGate;
  Completion<void> stopGate;
  int starts = 0;
  int stops = 0;

  bool isReady() const override { return ready; }
  bool isRecording() const override { return recording; }

  QCoro::Task<void> startRecording() override {
    // Counted before the gate, so a call that stays suspended is still seen by the tests.
    ++starts;
    if (startAnswer == Answer::later) {
      // Copies of a Completion share one state: completing `startGate` from the test resumes the
      // coroutine waiting on this local copy.
      Completion<void> gate = startGate;
      co_await gate;
    }
    if (startAnswer == Answer::fail) {
      recording = recordsBeforeStartFails;
      throw StateError(QStringLiteral("camera refused"));
    }
    recording = true;
  }
  QCoro::Task<std::optional<QString>> stopRecording() override {
    ++stops;
    if (stopAnswer == Answer::later) {
      Completion<void> gate = stopGate;
      co_await gate;
    }
    if (stopAnswer == Answer::fail) {
      // Leaving this true makes isRecording() contradict the failed stop, the state in which the
      // view model must not go on showing a recording.
      recording = keepsRecordingWhenStopFails;
      throw StateError(QStringLiteral("stop refused"));
    }
    recording = false;
    // A copy: QCoro moves from an lvalue handed to co_return.
    std::optional<QString> path = stopPath;
    co_return path;
  }
  QCoro::Task<std::optional<CaptureFrameTiming>> captureRecordingFirstFrame() override {
    co_return std::nullopt;
  }
};

// The reference player: a position the test sets and a log of the transport calls.
class FakeReference : public MediaPlayerController {
 public:
  std::chrono::milliseconds positionNow{0};
  // Upper bound for a section's end: StartRefusals accepts 60000 and refuses 60001.
  std::chrono::milliseconds length{60000};
  // Deliberately not 1.0, so a take holding 0.75 must have read the speed from this player.
  double speedNow = 0.75;
  bool initialized = true;
  // Holds play, pause and seek in call order; the other operations leave no entry.
  QStringList calls;

  QCoro::Task<void> open(QString) override { co_return; }
  void cancelPendingOpen() override {}
  QCoro::Task<void> release() override { co_return; }
  QCoro::Task<void> play() override {
    calls << "play";
    co_return;
  }
  QCoro::Task<void> pause() override {
    calls << "pause";
    co_return;
  }
  QCoro::Task<void> seek(std::chrono::milliseconds position) override {
    calls << QStringLiteral("seek %1").arg(position.count());
    // A start's seek therefore moves the reported position to the section start. A test that wants
    // another stop position has to set it after the recording began, or this overwrites it.
    positionNow = position;
    co_return;
  }
  QCoro::Task<void> setSpeed(double speed) override {
    speedNow = speed;
    co_return;
  }
  QCoro::Task<void> setMuted(bool) override { co_return; }
  std::chrono::milliseconds position() const override { return positionNow; }
  std::chrono::milliseconds duration() const override { return length; }
  bool isPlaying() const override { return false; }
  bool isInitialized() const override { return initialized; }
  double speed() const override { return speedNow; }
  std::optional<QString> lastError() const override { return std::nullopt; }
  std::optional<double> sourceAspectRatio() const override { return std::nullopt; }
  QCoro::Task<std::chrono::milliseconds> samplePosition() override { co_return positionNow; }
  QCoro::Task<std::chrono::milliseconds> capturePausedPosition() override { co_return positionNow; }
  // No alignment here and no first frame timing from the camera: takes made with these fakes are
  // marked as having an estimated alignment.
  QCoro::Task<std::optional<RecordingAlignment>> captureRecordingAlignment() override { co_return std::nullopt; }
  QCoro::Task<void> configurePracticeLoop(std::optional<LoopRange>) override { co_return; }
  QCoro::Task<bool> preparePracticePlayback(std::chrono::milliseconds) override { co_return false; }
  QCoro::Task<bool> prepareComparisonPlayback(MediaPlayerController *, std::chrono::milliseconds) override {
    co_return false;
  }
  QCoro::Task<void> endComparisonPlayback() override { co_return; }
  QCoro::Task<void> prepareSynchronizedStart(std::chrono::milliseconds) override { co_return; }
  QCoro::Task<bool> synchronizeStart(bool, std::chrono::milliseconds) override { co_return false; }
  QWidget *buildView(bool) override { return nullptr; }
};

// The countdown's waits, released one at a time by the test.
struct ManualDelay {
  // Gates in the order they were asked for; tick() takes them from the front. `asked` is not
  // shortened, so it keeps the full history of durations.
  std::deque<Completion<void>> waiting;
  std::vector<std::chrono::milliseconds> asked;
};

// A QCoro task runs at once up to its first suspension, so the gate is queued and the duration
// logged before the caller gets the task back. The queued copy and the local one share their
// state, which lets tick() resume this wait.
QCoro::Task<void> manualWait(ManualDelay *delay, std::chrono::milliseconds duration) {
  Completion<void> gate;
  delay->waiting.push_back(gate);
  delay->asked.push_back(duration);
  co_await gate;
}

// The outcome of a task left running while the test goes on.
template <typename T>
struct Outcome {
  // Set last, after the value or the error, so a test that has seen it true can read either one.
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
  // Empty when the task ended without an exception. The stored exception has to be rethrown to
  // reach its text, and what() is read as UTF-8, which the Chinese messages depend on.
  QString errorText() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
      return QString::fromStdString(e.what());
    }
    return QString();
  }
};

// Both parameters are taken by value so that the coroutine frame owns them: the task and its
// outcome stay alive across the suspension even after the caller's copies are gone.
template <typename T>
QCoro::Task<void> watchInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    out->value.emplace(co_await task);
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

// Awaiting a void task yields nothing to store, so `true` stands for a normal end.
QCoro::Task<void> watchVoidInto(QCoro::Task<void> task, std::shared_ptr<Outcome<bool>> out) {
  try {
    co_await task;
    out->value = true;
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

// The returned watcher task is dropped on purpose. A QCoro coroutine starts eagerly and runs on
// after its Task object is destroyed, and the shared outcome is how its end becomes visible.
template <typename T>
std::shared_ptr<Outcome<T>> watch(QCoro::Task<T> task) {
  auto out = std::make_shared<Outcome<T>>();
  watchInto<T>(std::move(task), out);
  return out;
}

// Needed beside the template because Outcome<void> would hold a std::optional<void>, which does
// not compile. As a non-template it wins overload resolution for void tasks.
std::shared_ptr<Outcome<bool>> watch(QCoro::Task<void> task) {
  auto out = std::make_shared<Outcome<bool>>();
  watchVoidInto(std::move(task), out);
  return out;
}

using fixtures::waitUntil;

// Several passes, because handling one event can post the next. It does not wait for time to pass;
// use waitUntil or pumpEvents where a real timer has to expire.
void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// Microseconds since the epoch. The clock stands still, so take ids and creation times can be
// predicted exactly.
const std::int64_t kNowUs = 1777000000123456;

// Member order matters. The paths are built from `dir`, and `vm` refers to the repository and to
// `delay`, so those are declared before it and outlive it. The temporary folder is declared first
// and so is removed last.
struct Harness {
  QTemporaryDir dir;
  // Just a path at this point; the constructor creates the recorder folder but not this one.
  QString root = dir.filePath("kolvane");
  // The path each start hands to the view model as the recording's destination. The fake camera
  // writes nothing there, so a test that needs the file creates it with file("out.mp4", ...).
  QString output = dir.filePath("recorder/out.mp4");
  LocalTakeRepository repo{root};
  FakeCamera camera;
  FakeReference reference;
  ManualDelay delay;
  // The options are the countdown's wait, the clock and the watchdog's limit for a camera reported
  // lost. That 100 ms runs in real time, unlike the countdown.
  RecordingViewModel vm{repo, RecordingViewModel::Options{
                                  [d = &delay](std::chrono::milliseconds ms) { return manualWait(d, ms); },
                                  [] { return std::chrono::system_clock::time_point(std::chrono::microseconds(kNowUs)); },
                                  100ms}};
  QList<Status> seen;
  std::shared_ptr<Outcome<bool>> started;

  Harness() {
    QDir().mkpath(dir.filePath("recorder"));
    QObject::connect(&vm, &RecordingViewModel::changed, [this] {
      // Repeats in a row collapse: the countdown's several notices leave one entry. A status that
      // returns after another one is logged again, as `saving` is in a retry. The initial idle
      // does not appear, since no notice announces it.
      if (seen.isEmpty() || seen.last() != vm.status()) seen << vm.status();
    });
  }

  // The name is relative to the recorder folder and an existing file is overwritten. Empty bytes
  // give a file that exists with length zero.
  QString file(const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath("recorder/" + name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
  }
  // Saves fail while a file stands where the library root goes.
  void blockSaves() {
    // An earlier save may have created the library. It is moved aside, not deleted, so its takes
    // are still there after unblockSaves().
    if (QFileInfo(root).isDir()) QDir().rename(root, root + ".aside");
    file("../kolvane", "not a folder");
  }
  void unblockSaves() {
    // The blocking file must go first, or the rename would find the name taken. With nothing set
    // aside, the root is simply absent again.
    QFile::remove(root);
    if (QFileInfo(root + ".aside").isDir()) QDir().rename(root + ".aside", root);
  }

  // The first flag is the reference's mirroring and the second the selfie's; they differ so that a
  // mix-up would show in the take.
  QCoro::Task<void> startTask(std::int64_t startMs = 2000, std::int64_t endMs = 6000) {
    return vm.start(&camera, output, "pack_1", &reference, true, "/videos/ref.mp4", false, startMs, endMs);
  }
  // Leaves the start running and replaces the outcome of any earlier one, so `started` refers to
  // the latest call.
  void start(std::int64_t startMs = 2000, std::int64_t endMs = 6000) { started = watch(startTask(startMs, endMs)); }
  // Releases one countdown wait and returns false when none is outstanding, which makes `while
  // (h.tick())` drain a countdown.
  bool tick() {
    settle();
    if (delay.waiting.empty()) return false;
    Completion<void> gate = delay.waiting.front();
    // Popped before completing, because the resumed countdown may push its next gate onto the same
    // queue.
    delay.waiting.pop_front();
    gate.complete();
    settle();
    return true;
  }
  void countdown() {
    // One release for each of the seconds 3, 2 and 1.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tick());
  }
  void startRecording() {
    start();
    countdown();
    EXPECT_TRUE(waitUntil([&] { return started->done; }));
    EXPECT_EQ(vm.status(), Status::recording);
  }
  // Asks the repository and not the view model, so it counts what was really stored.
  std::size_t storedTakes() { return fixtures::runTask(repo.listForPack("pack_1")).size(); }
};

}  // namespace

// Each row runs on a fresh Harness. An ASSERT inside a row's function leaves just that function,
// so the common checks after it still run.
TEST(RecordingViewModel, Transitions) {
  struct Case {
    const char *name;
    std::function<void(Harness &)> run;
    QList<Status> seen;
    // What vm.error() holds at the end; this can differ from the text of the exception a task
    // threw.
    std::optional<QString> error;
    // True when a take is left that still has to be saved, which goes with ending in saveFailed.
    bool pendingKept;
    bool saved;
  };
  const QList<Status> happy = {Status::countdown, Status::starting, Status::recording, Status::stopping,
                               Status::saving, Status::idle};
  const std::vector<Case> cases = {
      {"recorded, stopped at the end, saved",
       [](Harness &h) {
         h.camera.stopPath = h.file("cam.mp4", "video");
         h.startRecording();
         const auto take = fixtures::runTask(h.vm.stop());
         ASSERT_TRUE(take);
         // The stored take points into the library's own folder, no longer at the file the camera
         // returned.
         EXPECT_EQ(QFileInfo(take->videoPath()).dir().dirName(), "follow_recordings");
         EXPECT_EQ(h.storedTakes(), 1u);
       },
       happy, std::nullopt, false, true},
      {"camera refuses to start",
       [](Harness &h) {
         h.camera.startAnswer = FakeCamera::Answer::fail;
         h.start();
         h.countdown();
         ASSERT_TRUE(waitUntil([&] { return h.started->done; }));
         EXPECT_EQ(h.started->errorText(), "camera refused");
       },
       {Status::countdown, Status::starting, Status::failed}, "无法开始录制，请检查摄像头权限后重试", false, false},
      {"start fails after the camera began recording: its file waits for a retry",
       [](Harness &h) {
         h.camera.startAnswer = FakeCamera::Answer::fail;
         h.camera.recordsBeforeStartFails = true;
         h.camera.stopPath = h.file("cam.mp4", "video");
         h.start();
         h.countdown();
         ASSERT_TRUE(waitUntil([&] { return h.started->done; }));
         EXPECT_TRUE(h.started->error);
         // The path comes from stopRecording(), so the view model did stop the half-started camera
         // to get at its file.
         EXPECT_EQ(h.vm.pendingTake()->videoPath(), *h.camera.stopPath);
       },
       {Status::countdown, Status::starting, Status::saveFailed}, "无法开始录制，请检查摄像头权限后重试", true, false},
      {"start fails after the camera began recording, but no file came of it",
       [](Harness &h) {
         h.camera.startAnswer = FakeCamera::Answer::fail;
         h.camera.recordsBeforeStartFails = true;
         // `stopPath` stays unset here: with no file to retry, the result is failed and not
         // saveFailed.
         h.start();
         h.countdown();
         ASSERT_TRUE(waitUntil([&] { return h.started->done; }));
       },
       {Status::countdown, Status::starting, Status::failed}, "无法开始录制，请检查摄像头权限后重试", false, false},
      {"save fails, start is refused, retry succeeds",
       [](Harness &h) {
         h.camera.stopPath = h.file("cam.mp4", "video");
         h.blockSaves();
         h.startRecording();
         EXPECT_ANY_THROW(fixtures::runTask(h.vm.stop()));
         EXPECT_EQ(h.vm.status(), Status::saveFailed);
         EXPECT_EQ(h.vm.error(), "录像保存失败，文件仍保留；请重试保存");
         try {
           fixtures::runTask(h.startTask());
           ADD_FAILURE() << "start accepted";
         } catch (const StateError &e) {
           // The unsaved take blocks a new start, and the refusal leaves the status history
           // untouched.
           EXPECT_EQ(e.text(), "请先完成或保存当前录像");
         }
         h.unblockSaves();
         EXPECT_EQ(fixtures::runTask(h.vm.retrySave()).id(), h.vm.savedTake()->id());
         EXPECT_EQ(h.storedTakes(), 1u);
       },
       {Status::countdown, Status::starting, Status::recording, Status::stopping, Status::saving, Status::saveFailed,
        Status::saving, Status::idle},
       std::nullopt, false, true},
      {"stop gives no file",
       [](Harness &h) {
         h.startRecording();
         try {
           fixtures::runTask(h.vm.stop());
           ADD_FAILURE() << "stop succeeded";
         } catch (const StateError &e) {
           EXPECT_EQ(e.text(), "未得到录像文件");
         }
       },
       {Status::countdown, Status::starting, Status::recording, Status::stopping, Status::failed}, "未得到录像文件",
       false, false},
      {"stop gives an empty file",
       [](Harness &h) {
         // The path exists but holds no bytes, which gives another message than a stop that
         // returns no path.
         h.camera.stopPath = h.file("cam.mp4", "");
         h.startRecording();
         EXPECT_ANY_THROW(fixtures::runTask(h.vm.stop()));
       },
       {Status::countdown, Status::starting, Status::recording, Status::stopping, Status::failed},
       "录像文件不存在或为空", false, false},
      {"stop fails while the camera still says it records: the failure shows, recording does not",
       [](Harness &h) {
         h.camera.stopAnswer = FakeCamera::Answer::fail;
         h.camera.keepsRecordingWhenStopFails = true;
         h.startRecording();
         EXPECT_ANY_THROW(fixtures::runTask(h.vm.stop()));
         EXPECT_FALSE(h.vm.active());
       },
       {Status::countdown, Status::starting, Status::recording, Status::stopping, Status::failed}, "未得到录像文件",
       false, false},
      {"stop fails while the camera still says it records, its file is there: a retry saves it",
       [](Harness &h) {
         // This is the same path as h.output. The failing stop returns no path, so the view model
         // has to fall back on the destination it was given at the start.
         h.file("out.mp4", "video");
         h.camera.stopAnswer = FakeCamera::Answer::fail;
         h.camera.keepsRecordingWhenStopFails = true;
         h.startRecording();
         EXPECT_ANY_THROW(fixtures::runTask(h.vm.stop()));
         EXPECT_EQ(h.vm.pendingTake()->videoPath(), h.output);
       },
       {Status::countdown, Status::starting, Status::recording, Status::stopping, Status::saveFailed},
       "停止或保存失败，录像不会被新一次录制覆盖，请重试", true, false},
      {"stop fails, the recorder's file is there",
       [](Harness &h) {
         h.file("out.mp4", "video");
         h.camera.stopAnswer = FakeCamera::Answer::fail;
         h.startRecording();
         EXPECT_ANY_THROW(fixtures::runTask(h.vm.stop()));
         EXPECT_EQ(h.vm.pendingTake()->videoPath(), h.output);
       },
       {Status::countdown, Status::starting, Status::recording, Status::stopping, Status::saveFailed},
       "停止或保存失败，录像不会被新一次录制覆盖，请重试", true, false},
      {"stop fails and nothing was written",
       [](Harness &h) {
         h.camera.stopAnswer = FakeCamera::Answer::fail;
         h.startRecording();
         EXPECT_ANY_THROW(fixtures::runTask(h.vm.stop()));
       },
       {Status::countdown, Status::starting, Status::recording, Status::stopping, Status::failed}, "未得到录像文件",
       false, false},
      {"camera lost during a stop that never answers",
       [](Harness &h) {
         h.camera.stopAnswer = FakeCamera::Answer::later;
         h.startRecording();
         auto stopping = watch(h.vm.stop());
         settle();
         auto lost = watch(h.vm.handleCameraLoss());
         // The stop gate stays closed. Reporting the loss arms the watchdog, and its expiry ends
         // both tasks with the same error.
         ASSERT_TRUE(waitUntil([&] { return lost->done && stopping->done; }));
         EXPECT_EQ(lost->errorText(), "摄像头已中断");
         EXPECT_EQ(stopping->errorText(), "摄像头已中断");
         // The loss joins the stop already under way and does not send the camera a second one.
         EXPECT_EQ(h.camera.stops, 1);
       },
       {Status::countdown, Status::starting, Status::recording, Status::stopping, Status::failed},
       "摄像头中断，本次录像未保存", false, false},
      {"camera lost during the countdown",
       [](Harness &h) {
         h.start();
         h.tick();
         auto lost = watch(h.vm.handleCameraLoss());
         ASSERT_TRUE(waitUntil([&] { return lost->done; }));
         // The outer optional says the task returned; the inner one is the take, and there is none
         // because nothing was recorded.
         EXPECT_FALSE(*lost->value);
         // The start is still suspended in its wait and can end only when that gate is released.
         while (h.tick()) {
         }
         EXPECT_TRUE(waitUntil([&] { return h.started->done; }));
         EXPECT_FALSE(h.started->error);
         EXPECT_EQ(h.camera.starts, 0);
       },
       {Status::countdown, Status::idle}, std::nullopt, false, false},
      {"camera lost while the camera start never answers",
       [](Harness &h) {
         h.camera.startAnswer = FakeCamera::Answer::later;
         h.start();
         h.countdown();
         auto lost = watch(h.vm.handleCameraLoss());
         ASSERT_TRUE(waitUntil([&] { return lost->done && h.started->done; }));
         EXPECT_FALSE(lost->error);
         EXPECT_FALSE(*lost->value);
         EXPECT_FALSE(h.started->error);  // the loss is reported through the state, not thrown
       },
       {Status::countdown, Status::starting, Status::failed}, "摄像头中断，本次录像未保存", false, false},
      {"camera lost while starting, the camera answers in time: the recorded part is saved",
       [](Harness &h) {
         h.camera.startAnswer = FakeCamera::Answer::later;
         h.camera.stopPath = h.file("cam.mp4", "video");
         h.start();
         h.countdown();
         auto lost = watch(h.vm.handleCameraLoss());
         // Lets the loss handling begin before the camera answers; the gate then opens within the
         // 100 ms limit.
         settle();
         h.camera.startGate.complete();
         ASSERT_TRUE(waitUntil([&] { return lost->done && h.started->done; }));
         ASSERT_TRUE(lost->value && *lost->value);
         EXPECT_EQ((*lost->value)->id(), h.vm.savedTake()->id());
         // The start was already given up when the camera answered, so the reference must not
         // begin to play.
         EXPECT_EQ(h.reference.calls.count("play"), 0);
       },
       {Status::countdown, Status::starting, Status::stopping, Status::saving, Status::idle}, std::nullopt, false,
       true},
      {"start cancelled while the camera starts: the recorded part is saved",
       [](Harness &h) {
         h.camera.startAnswer = FakeCamera::Answer::later;
         h.camera.stopPath = h.file("cam.mp4", "video");
         h.start();
         h.countdown();
         // Cancelling does not interrupt the camera's start. Once the gate opens, the start goes
         // on to stop the camera and save what it has, ending without an error.
         h.vm.cancelStart();
         h.camera.startGate.complete();
         ASSERT_TRUE(waitUntil([&] { return h.started->done; }));
         EXPECT_FALSE(h.started->error);
         EXPECT_EQ(h.storedTakes(), 1u);
       },
       {Status::countdown, Status::starting, Status::stopping, Status::saving, Status::idle}, std::nullopt, false,
       true},
  };

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.run(h);
    // Lets late notices arrive before the history is compared.
    settle();
    QStringList seen, expected;
    // Compared as names so that a failure prints readable statuses.
    for (Status s : h.seen) seen << recordingStatusName(s);
    for (Status s : c.seen) expected << recordingStatusName(s);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(h.vm.error(), c.error);
    EXPECT_EQ(h.vm.pendingTake().has_value(), c.pendingKept);
    EXPECT_EQ(h.vm.savedTake().has_value(), c.saved);
  }
}

// The section must satisfy 0 <= start < end <= duration: 0 to 60000 passes, while 60001, a start
// of -1 and 5000 to 5000 are refused.
TEST(RecordingViewModel, StartRefusals) {
  struct Case {
    const char *name;
    std::function<void(Harness &)> arrange;
    std::int64_t startMs, endMs;
    QString error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"end at the reference's duration", [](Harness &) {}, 0, 60000, ""},
      {"end one ms past the duration", [](Harness &) {}, 0, 60001, "录制区间无效"},
      {"negative start", [](Harness &) {}, -1, 5000, "录制区间无效"},
      {"empty range", [](Harness &) {}, 5000, 5000, "录制区间无效"},
      {"camera not ready", [](Harness &h) { h.camera.ready = false; }, 0, 5000, "播放器或摄像头尚未就绪"},
      {"reference not initialised", [](Harness &h) { h.reference.initialized = false; }, 0, 5000,
       "播放器或摄像头尚未就绪"},
      {"a recording is under way", [](Harness &h) { h.start(); }, 0, 5000, "请先完成或保存当前录像"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h);
    auto second = watch(h.startTask(c.startMs, c.endMs));
    settle();
    if (c.error.isEmpty()) {
      // An accepted start is still waiting in its countdown, whereas a refused one has already
      // ended with its error.
      EXPECT_FALSE(second->done);
      EXPECT_EQ(h.vm.status(), Status::countdown);
      EXPECT_EQ(h.vm.sectionEndMs(), c.endMs);
    } else {
      ASSERT_TRUE(second->done);
      EXPECT_EQ(second->errorText(), c.error);
    }
    // Ends whichever countdown is open, the accepted one or the one the row itself began, so no
    // start is left suspended when the Harness goes away.
    h.vm.cancelCountdown();
    while (h.tick()) {
    }
  }
}

TEST(RecordingViewModel, CountdownCancelledDuringTheSecondSecond) {
  Harness h;
  // Far outside the section, so the seek to 2000 is needed to bring the reference to its start.
  h.reference.positionNow = 40000ms;
  QList<int> secondsShown;
  QObject::connect(&h.vm, &RecordingViewModel::changed, [&] {
    if (h.vm.status() == Status::countdown) secondsShown << h.vm.seconds();
  });
  h.start(2000, 6000);
  // Checked without settling: with these fakes, pause and seek have already happened when start()
  // returns.
  EXPECT_EQ(h.reference.calls, (QStringList{"pause", "seek 2000"}));
  EXPECT_TRUE(h.tick());
  EXPECT_EQ(h.vm.seconds(), 2);
  h.vm.cancelCountdown();
  EXPECT_EQ(h.vm.status(), Status::idle);
  EXPECT_EQ(h.vm.seconds(), 0);
  // Releases the second wait, which was outstanding at the cancel, so the start can notice it and
  // finish.
  while (h.tick()) {
  }
  ASSERT_TRUE(waitUntil([&] { return h.started->done; }));
  EXPECT_FALSE(h.started->error);
  EXPECT_EQ(h.vm.status(), Status::idle);
  EXPECT_EQ(h.camera.starts, 0);
  EXPECT_EQ(secondsShown, (QList<int>{0, 3, 2}));  // the start's own notice, then the ticks
  // Two waits and no third: the cancelled countdown asks for no further second.
  EXPECT_EQ(h.delay.asked, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms}));
}

// After dispose() the start task must still finish, but without touching the camera or adding to
// the status history.
TEST(RecordingViewModel, DisposedDuringCountdownStartsNothingAndStaysSilent) {
  Harness h;
  h.start();
  h.tick();
  const int noticesBefore = h.seen.size();
  h.vm.dispose();
  while (h.tick()) {
  }
  ASSERT_TRUE(waitUntil([&] { return h.started->done; }));
  EXPECT_EQ(h.camera.starts, 0);
  EXPECT_EQ(h.seen.size(), noticesBefore);
}

TEST(RecordingViewModel, TakeCarriesTheRecordingsSettingsAndCountedIds) {
  Harness h;
  h.camera.stopPath = h.file("cam.mp4", "video");
  h.startRecording();
  EXPECT_EQ(h.reference.calls, (QStringList{"pause", "seek 2000", "play"}));
  // A copy taken while recording: the pending take exists before the stop and already has its id
  // and settings.
  const PracticeTake pending = *h.vm.pendingTake();
  EXPECT_EQ(pending.id(), QStringLiteral("take_%1_0").arg(kNowUs));
  EXPECT_EQ(pending.packId(), "pack_1");
  // Before the stop this is the destination given to start(); the camera's `stopPath` is not known
  // yet.
  EXPECT_EQ(pending.videoPath(), h.output);
  EXPECT_EQ(pending.referencePath(), "/videos/ref.mp4");
  EXPECT_EQ(pending.createdAt(), LocalDateTime::fromEpochMicroseconds(kNowUs));
  EXPECT_EQ(pending.referenceSpeed(), 0.75);
  EXPECT_TRUE(pending.referenceMirrored());
  EXPECT_FALSE(pending.selfieMirrored());
  EXPECT_TRUE(pending.alignmentEstimated());
  EXPECT_FALSE(pending.alignment());
  EXPECT_FALSE(h.vm.diagnostic());

  // Inside the section of 2000 to 6000, so it is stored unchanged as the take's end.
  h.reference.positionNow = 4500ms;
  const auto first = fixtures::runTask(h.vm.stop());
  EXPECT_EQ(first->referenceEndMs(), 4500);

  h.startRecording();
  // The clock returns the same instant, so the counter after it, 0 and then 1, is what keeps the
  // ids apart.
  EXPECT_EQ(h.vm.pendingTake()->id(), QStringLiteral("take_%1_1").arg(kNowUs));
}

// With a section of 2000 to 6000, a stop at 9000 is stored as 6000 and one at 500 as 2000; 6000
// itself is kept.
TEST(RecordingViewModel, StopPositionIsClampedIntoTheSection) {
  struct Case {
    std::chrono::milliseconds position;
    std::int64_t storedEnd;
  };
  for (const Case &c : {Case{9000ms, 6000}, Case{500ms, 2000}, Case{6000ms, 6000}}) {
    SCOPED_TRACE(c.position.count());
    Harness h;
    h.camera.stopPath = h.file("cam.mp4", "video");
    h.startRecording();
    // Set after the start, whose seek has just put the position at 2000.
    h.reference.positionNow = c.position;
    const auto take = fixtures::runTask(h.vm.stop());
    EXPECT_EQ(take->referenceStartMs(), 2000);
    EXPECT_EQ(take->referenceEndMs(), c.storedEnd);
  }
}

TEST(RecordingViewModel, StopsAndRetriesInFlightAreShared) {
  Harness h;
  EXPECT_FALSE(fixtures::runTask(h.vm.stop()));  // idle: none

  h.camera.stopPath = h.file("cam.mp4", "video");
  h.camera.stopAnswer = FakeCamera::Answer::later;
  h.startRecording();
  auto first = watch(h.vm.stop());
  auto second = watch(h.vm.stop());
  settle();
  // The second stop joined the first, so the camera was asked once.
  EXPECT_EQ(h.camera.stops, 1);
  h.camera.stopGate.complete();
  ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
  ASSERT_TRUE(first->value && second->value);
  // Two stars, since stop() yields an optional take inside the outcome's own optional; retrySave()
  // below yields the take itself and needs one.
  EXPECT_EQ(**first->value, **second->value);
  EXPECT_EQ(h.storedTakes(), 1u);

  // A failed save retried twice at once saves once.
  h.camera.stopAnswer = FakeCamera::Answer::now;
  // The first take has created the library by now, so this moves it aside, and unblocking brings
  // that take back. That is why two are counted at the end.
  h.blockSaves();
  h.startRecording();
  EXPECT_ANY_THROW(fixtures::runTask(h.vm.stop()));
  h.unblockSaves();
  auto retry1 = watch(h.vm.retrySave());
  auto retry2 = watch(h.vm.retrySave());
  ASSERT_TRUE(waitUntil([&] { return retry1->done && retry2->done; }));
  EXPECT_EQ(*retry1->value, *retry2->value);
  EXPECT_EQ(h.storedTakes(), 2u);
  // Looks from the last saveFailed onwards: a single `saving` shows that both retries shared one
  // save.
  EXPECT_EQ(h.seen.mid(h.seen.lastIndexOf(Status::saveFailed)),
            (QList<Status>{Status::saveFailed, Status::saving, Status::idle}));
}

// The watchdog only runs once the camera was reported lost: a slow camera is waited for.
TEST(RecordingViewModel, SlowCameraIsWaitedForUntilReportedLost) {
  Harness h;
  h.camera.stopPath = h.file("cam.mp4", "video");
  h.camera.stopAnswer = FakeCamera::Answer::later;
  h.startRecording();
  auto stopping = watch(h.vm.stop());
  fixtures::pumpEvents(350);  // well past the watchdog's 100 ms
  // No loss was reported, so the elapsed time alone must not end the stop.
  EXPECT_FALSE(stopping->done);
  h.camera.stopGate.complete();
  ASSERT_TRUE(waitUntil([&] { return stopping->done; }));
  EXPECT_FALSE(stopping->error);
  EXPECT_EQ(h.vm.status(), Status::idle);
}

// A file that vanishes before a retry must not leave a take that can never be saved.
TEST(RecordingViewModel, RetryOfAVanishedFileEndsInFailed) {
  Harness h;
  h.camera.stopPath = h.file("cam.mp4", "video");
  h.blockSaves();
  h.startRecording();
  EXPECT_ANY_THROW(fixtures::runTask(h.vm.stop()));
  EXPECT_EQ(h.vm.status(), Status::saveFailed);
  QFile::remove(*h.camera.stopPath);
  // Saving is possible again, so the missing file is the only reason left for the retry to fail.
  h.unblockSaves();
  EXPECT_ANY_THROW(fixtures::runTask(h.vm.retrySave()));
  EXPECT_EQ(h.vm.status(), Status::failed);
  // The take has to be dropped: a pending one would make each later start be refused.
  EXPECT_FALSE(h.vm.pendingTake());
  EXPECT_EQ(h.vm.error(), "录像文件不存在或为空");
  // A new recording can start.
  h.start();
  settle();
  EXPECT_EQ(h.vm.status(), Status::countdown);
  h.vm.cancelCountdown();
}
