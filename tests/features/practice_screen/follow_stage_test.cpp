// Follow mode's views: the stage column, the selfie preview on a stand-in camera
// service, the countdown overlay, and the page that puts them together.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/completion.h"
#include "features/practice_screen/follow/follow_controls_row.h"
#include "features/practice_screen/follow/follow_page_parts.h"
#include "features/practice_screen/follow/follow_recording_stage.h"
#include "features/practice_screen/follow/follow_selfie_pip.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/stage/practice_stage.h"
#include "features/practice_screen/follow/recording_countdown_overlay.h"
#include "infrastructure/media/follow_camera_device.h"
#include "practice_screen_fixture.h"

using fixtures::waitUntil;
using namespace std::chrono_literals;

namespace {

// A camera device whose opening, failure and release the test decides.
class StandInDevice : public FollowCameraDevice {
 public:
  // Shared by the test and the devices, so events can still be read after a device is gone.
  // Setting initFailure makes opening throw, and setting releaseGate holds up a shutdown until the
  // test completes it.
  struct Log {
    QStringList events;
    std::optional<std::exception_ptr> initFailure;
    std::optional<Completion<void>> releaseGate;
  };
  // The parameter has been moved from by the time the body runs, so the body goes through log_.
  StandInDevice(std::size_t index, std::shared_ptr<Log> log) : index_(index), log_(std::move(log)) {
    log_->events << QStringLiteral("make %1").arg(index_);
  }
  // A failure is thrown inside the coroutine, so it reaches whoever awaits the task. No "init"
  // event is logged then, and the device stays uninitialized.
  QCoro::Task<void> initialize() override {
    if (log_->initFailure) std::rethrow_exception(*log_->initFailure);
    initialized_ = true;
    log_->events << QStringLiteral("init %1").arg(index_);
    co_return;
  }
  bool isInitialized() const override { return initialized_; }
  bool isRecordingVideo() const override { return recording_; }
  void setPreviewSink(QVideoSink *) override {}
  QCoro::Task<void> startVideoRecording(QString) override {
    recording_ = true;
    co_return;
  }
  QCoro::Task<QString> stopVideoRecording() override {
    recording_ = false;
    co_return QString();
  }
  // Logs "shut down" before the wait and "released" after it, so a test can see the time in
  // between. The gate is copied into the coroutine, which then doesn't depend on the optional in
  // the log. index_ is read after the wait, so the device must live until this task ends.
  QCoro::Task<void> shutDown() override {
    log_->events << QStringLiteral("shut down %1").arg(index_);
    if (log_->releaseGate) {
      Completion<void> gate = *log_->releaseGate;
      co_await gate;
    }
    log_->events << QStringLiteral("released %1").arg(index_);
  }
  // Stands for a camera that is lost after it was opened.
  void failNow() { emit cameraError(QStringLiteral("gone")); }

 private:
  std::size_t index_;
  std::shared_ptr<Log> log_;
  bool initialized_ = false;
  bool recording_ = false;
};

struct StandInCameras {
  std::vector<CameraCandidate> list{{true}};
  std::shared_ptr<StandInDevice::Log> log = std::make_shared<StandInDevice::Log>();
  // The service owns the devices, and these pointers become null when one is destroyed.
  std::vector<QPointer<StandInDevice>> made;
  std::shared_ptr<FollowCameraService> service = std::make_shared<FollowCameraService>(
      [this] { return list; },
      [this](std::size_t index) -> std::unique_ptr<FollowCameraDevice> {
        auto device = std::make_unique<StandInDevice>(index, log);
        // Recorded before the return hands the device over, as the unique pointer is empty after
        // that.
        made.emplace_back(device.get());
        return device;
      });
};

// Collects what a preview reports: fatal messages, and the camera handle as it comes and goes. The
// callbacks capture this, so the owner must outlive the preview, which calls back even while it is
// being deleted.
struct PipOwner {
  QStringList fatal;
  std::vector<FollowCamHandle *> handles;
  FollowSelfiePip::Callbacks callbacks() {
    return {[this](QString m) { fatal << m; }, [this](FollowCamHandle *h) { handles.push_back(h); }};
  }
};

TEST(FollowRecordingStage, ColumnSizes) {
  struct Case {
    int width, height;
    bool expanded;
    FollowStageColumn expected;
  };
  // An expanded column is 1.25 times as high as wide, unless the stage less 48 for the toggle is
  // lower: 183 - 48 = 135 just fits, 150 - 48 = 102 cuts it. At a height of 30 the result is 0 and
  // not -18. The width is 0.27 of the stage, held between 84 and 180, so 200 gives 84 and not 54.
  const Case cases[] = {
      {400, 300, true, {108, 135}},   // 0.27 x 400, 1.25 x 108
      {400, 183, true, {108, 135}},   // just tall enough
      {400, 150, true, {108, 102}},   // the toggle keeps its 48
      {200, 500, true, {84, 105}},    // at least 84 wide
      {1000, 800, true, {180, 225}},  // at most 180 wide
      {400, 300, false, {48, 60}},
      {400, 30, true, {108, 0}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FollowRecordingStage::column(c.width, c.height, c.expanded), c.expected) << c.width << "x" << c.height;
  }
}

TEST(FollowSelfiePip, OpensTheFirstFrontCameraElseTheFirstAndReportsFailuresOnce) {
  struct Case {
    const char *name;
    std::vector<CameraCandidate> cameras;
    std::optional<std::exception_ptr> initFailure;
    QString made;
    QString fatal;
  };
  // The flag marks a front camera. With a rear one alone, index 0 is used; with rear, front,
  // front, index 1 is. A refusal still makes the device, since it fails on opening, and its error
  // code is turned into the message for the user.
  const Case cases[] = {
      {"only a rear camera", {{false}}, std::nullopt, QStringLiteral("make 0"), QString()},
      {"the first front one among several", {{false}, {true}, {true}}, std::nullopt, QStringLiteral("make 1"), QString()},
      {"no camera", {}, std::nullopt, QString(), kNoCameraMessage},
      {"refused by the system", {{true}},
       std::make_exception_ptr(CameraComponentError(QStringLiteral("accessDenied"), QStringLiteral("EACCES"))),
       QStringLiteral("make 0"), humanizeCameraError({true, QStringLiteral("accessDenied"), QString(), QString()})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StandInCameras cameras;
    cameras.list = c.cameras;
    cameras.log->initFailure = c.initFailure;
    PipOwner owner;
    auto *pip = new FollowSelfiePip(cameras.service, owner.callbacks(), true, false);
    // Ends on either outcome, so a preview that fails when it should open shows up in the checks
    // below and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return pip->isReady() || pip->error(); }));
    if (!c.made.isEmpty()) EXPECT_EQ(cameras.log->events.value(0), c.made);
    if (c.fatal.isEmpty()) {
      EXPECT_TRUE(owner.fatal.isEmpty());
      ASSERT_EQ(owner.handles.size(), 1u);
      EXPECT_TRUE(owner.handles[0]->isReady());
      EXPECT_EQ(pip->badgeText(), QStringLiteral("自拍"));
      pip->setRecording(true);
      EXPECT_EQ(pip->badgeText(), QStringLiteral("● 录制中"));
      // A camera that fails later is reported once.
      cameras.made.back()->failNow();
      cameras.made.back()->failNow();
      EXPECT_EQ(owner.fatal, QStringList{kCameraLostMessage});
    } else {
      EXPECT_EQ(owner.fatal, QStringList{c.fatal});
      EXPECT_EQ(pip->error(), c.fatal);
      // A preview that never opened hands over no handle, so the check for a final null after the
      // delete is left to the cases that opened.
      EXPECT_TRUE(owner.handles.empty());
    }
    delete pip;
    // Going away hands none to the owner.
    if (c.fatal.isEmpty()) EXPECT_EQ(owner.handles.back(), nullptr);
  }
}

// Re-entering follow mode right after leaving it: the new preview opens the camera
// only once the old one has let it go.
TEST(FollowSelfiePip, ANewPreviewWaitsForTheOldOneToReleaseTheCamera) {
  StandInCameras cameras;
  PipOwner owner;
  auto *first = new FollowSelfiePip(cameras.service, owner.callbacks(), true, false);
  ASSERT_TRUE(waitUntil([&] { return first->isReady(); }));
  // Must be set before the delete below, since the shutdown looks for the gate as soon as it
  // starts.
  cameras.log->releaseGate.emplace();
  delete first;
  auto *second = new FollowSelfiePip(cameras.service, owner.callbacks(), true, false);
  // Gives the second preview time to open the camera too early. Something that must not happen
  // can't be waited for, so a fixed 50 ms stands in for it.
  fixtures::pumpEvents(50);
  EXPECT_EQ(cameras.log->events, (QStringList{"make 0", "init 0", "shut down 0"}));
  EXPECT_FALSE(second->isReady());
  cameras.log->releaseGate->complete();
  ASSERT_TRUE(waitUntil([&] { return second->isReady(); }));
  // The second "make 0" comes after "released 0": the new preview gets a device of its own, made
  // once the old one has let go.
  EXPECT_EQ(cameras.log->events, (QStringList{"make 0", "init 0", "shut down 0", "released 0", "make 0", "init 0"}));
  delete second;
}

TEST(RecordingCountdownOverlay, ShowsByStatus) {
  int cancels = 0;
  RecordingCountdownOverlay overlay([&] { ++cancels; });
  overlay.resize(600, 400);
  overlay.show();
  // The ring doesn't shrink in proportion: half the height, 200 instead of 400, gives 86 and not
  // 70.
  EXPECT_EQ(RecordingCountdownOverlay::ringSize(400), 140);
  EXPECT_EQ(RecordingCountdownOverlay::ringSize(200), 86);

  overlay.setState(RecordingStatus::countdown, 3);
  EXPECT_TRUE(overlay.blocksInput());
  EXPECT_TRUE(overlay.cancelButton()->isVisible());
  EXPECT_EQ(overlay.hint()->text(), QStringLiteral("倒数结束后，音乐与录制一起开始"));
  EXPECT_EQ(overlay.ring()->accessibleName(), QStringLiteral("准备录制，3"));
  QTest::mouseClick(overlay.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancels, 1);

  // Once the recording is starting it can't be cancelled from here, so the button goes and the
  // ring announces preparation instead of a number.
  overlay.setState(RecordingStatus::starting, 0);
  EXPECT_FALSE(overlay.cancelButton()->isVisible());
  EXPECT_EQ(overlay.hint()->text(), QStringLiteral("正在启动录制…"));
  EXPECT_EQ(overlay.ring()->accessibleName(), QStringLiteral("正在准备录制"));

  overlay.setState(RecordingStatus::recording, 0);
  // The overlay stays on top to show the pill, so it has to let the mouse through to the page
  // below.
  EXPECT_FALSE(overlay.blocksInput());
  EXPECT_TRUE(overlay.recordingPill()->isVisible());
  EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));

  overlay.setState(RecordingStatus::saving, 0);
  EXPECT_FALSE(overlay.recordingPill()->isVisible());
  EXPECT_FALSE(overlay.cancelButton()->isVisible());
}

// ---------------------------------------------------------------- the page

struct FollowPage : fixtures::PracticeRig {
  StandInCameras cameras;
  QPointer<PracticeScreen> page;

  // The page goes first, while the cameras and the library it uses still exist; members and the
  // base are destroyed after this body. If the navigator has already deleted the page, the pointer
  // is null and the delete does nothing. Pending writes are then waited for, before the library
  // itself goes away.
  ~FollowPage() {
    delete page.data();
    library.packs.waitForPendingWrites(std::chrono::seconds(10));
  }

  PracticeScreen *open() {
    const DancePack pack = import();
    PracticeScreenDependencies deps = baseDependencies();
    deps.cameras = cameras.service;
    page = new PracticeScreen(pack.id(), false, std::move(deps));
    // Puts a plain widget at the bottom of an empty navigator, so the page isn't the root of the
    // stack.
    if (library.navigator->depth() == 0) library.navigator->push(new QWidget);
    library.navigator->push(page);
    library.host.resize(1000, 800);
    library.host.show();
    EXPECT_TRUE(waitUntil([&] { return page->bodyName() == QStringLiteral("normal"); }));
    return page;
  }
  PracticeScreenState &state() { return *page->state(); }
  FollowPageParts &parts() { return *page->followParts(); }
};

TEST(FollowPage, EnteringFollowOpensThePreviewAndLeavingReleasesIt) {
  FollowPage rig;
  rig.open();
  EXPECT_EQ(rig.parts().selfiePreview(), nullptr);
  fixtures::runTask(rig.state().setMode(PracticeMode::follow));
  // Switching the mode isn't enough: the handle arrives once the preview has opened its camera. On
  // a timeout the events and the mode are printed.
  ASSERT_TRUE(waitUntil([&] { return rig.state().followCam() != nullptr; })) << rig.cameras.log->events.join(", ").toStdString() << " mode " << int(rig.state().session().mode());
  FollowSelfiePip *pip = rig.parts().selfiePreview();
  ASSERT_NE(pip, nullptr);
  EXPECT_EQ(pip->objectName(), QStringLiteral("follow_pip_") + QString::number(rig.state().followPipCounter()));
  FollowControlsRow *row = rig.parts().controls();
  EXPECT_TRUE(row->isVisible());
  EXPECT_EQ(row->mainButton()->text(), QStringLiteral("开始录制"));
  EXPECT_EQ(row->statusLabel()->text(), QStringLiteral("左侧看示范 · 右侧自拍取景可收起 · 录像仅存本机"));
  EXPECT_EQ(rig.page->stage()->followStage()->selfiePreview(), pip);
  // The stage's taps stay on the reference: the column's toggle takes its own clicks.
  EXPECT_EQ(rig.page->stage()->tapArea()->width(), rig.page->stage()->followStage()->referenceRect().width());

  // Collapsing hides the preview but keeps it (and its camera).
  QPushButton *toggle = rig.page->stage()->followStage()->toggleButton();
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("收起自拍画面（继续录制）"));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(pip->isVisible());
  // The same preview object must remain, since a new one would have to open the camera again in
  // the middle of a recording.
  EXPECT_EQ(rig.parts().selfiePreview(), pip);
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("展开自拍画面"));

  fixtures::runTask(rig.state().setMode(PracticeMode::solo));
  // The release may finish after the mode change has returned, so it is waited for.
  EXPECT_TRUE(waitUntil([&] { return rig.cameras.log->events.contains(QStringLiteral("released 0")); }));
  EXPECT_EQ(rig.state().followCam(), nullptr);
  EXPECT_FALSE(row->isVisible());
}

TEST(FollowPage, ACameraFailureReturnsToSoloWithTheMessage) {
  FollowPage rig;
  rig.open();
  // Emptied after the page is open, which works because the list is read when the preview looks
  // for a camera.
  rig.cameras.list.clear();
  fixtures::runTask(rig.state().setMode(PracticeMode::follow));
  ASSERT_TRUE(waitUntil([&] { return rig.state().session().mode() == PracticeMode::solo; }));
  ASSERT_TRUE(waitUntil([&] { return !rig.prompts.notices.isEmpty(); }));
  // The page adds its own ending to the preview's message, so the user learns both the cause and
  // that the mode has changed.
  EXPECT_EQ(rig.prompts.notices.back(), kNoCameraMessage + QStringLiteral(" 已返回单练。"));
  EXPECT_TRUE(waitUntil([&] { return rig.parts().selfiePreview() == nullptr; }));
}

}  // namespace
