/*
 * Checks how the follow camera picks a device, a format and a recording type, how it behaves with
 * no camera, and how its recordings folder is kept private. The choosing functions are static and
 * take plain candidates, so those tests need no hardware. The folder tests work on real
 * directories under temporary bases.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "core/state_error.h"
#include "infrastructure/media/follow_camera_controller.h"
#include "infrastructure/media/follow_recording_folder.h"
#include "infrastructure/media/plugin_follow_cam_handle.h"
#include "support/run_task.h"

TEST(FollowCameraController, ChoosesFrontCameraElseFirst) {
  using C = CameraCandidate;
  EXPECT_FALSE(FollowCameraController::chooseCamera({}).has_value());
  // The result is an index into the list: with two front cameras at 1 and 2, the earlier one wins.
  EXPECT_EQ(FollowCameraController::chooseCamera({C{false}, C{true}, C{true}}), 1u);
  EXPECT_EQ(FollowCameraController::chooseCamera({C{false}, C{false}}), 0u);
}

TEST(FollowCameraController, ChoosesFormatNearestMedium) {
  using F = CameraFormatCandidate;
  struct Case {
    std::vector<F> formats;
    std::optional<size_t> expected;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{F{{640, 480}, 30, 30}, F{{1280, 720}, 30, 30}, F{{1920, 1080}, 30, 30}}, 1},
      // Same size: the one that offers 30 fps wins over a 60-only mode.
      {{F{{1280, 720}, 60, 60}, F{{1280, 720}, 5, 30}}, 1},
      // Only larger or smaller modes: the nearer in area.
      {{F{{320, 240}, 30, 30}, F{{1920, 1080}, 30, 30}}, 1},
      {{F{{0, 0}, 30, 30}, F{{640, 360}, 30, 30}}, 1},
  };
  // Counted from 1280x720, 320x240 is 844800 pixels away and 1920x1080 is 1152000, yet the larger
  // is expected; by ratio they are 12 and 2.25 times off. A plain pixel difference around that
  // size would fail that case.
  for (const auto &c : cases) {
    EXPECT_EQ(FollowCameraController::chooseFormat(c.formats), c.expected);
  }
}

TEST(FollowCameraController, RecordsMp4WithH264AndNoAudio) {
  const QMediaFormat f = FollowCameraController::recordingFormat();
  EXPECT_EQ(f.fileFormat(), QMediaFormat::MPEG4);
  EXPECT_EQ(f.videoCodec(), QMediaFormat::VideoCodec::H264);
  EXPECT_EQ(f.audioCodec(), QMediaFormat::AudioCodec::Unspecified);
  // The backend must be able to write what is asked for.
  QMediaFormat probe(QMediaFormat::MPEG4);
  // This depends on the multimedia backend installed on the machine, not only on the code under
  // test.
  EXPECT_TRUE(probe.supportedVideoCodecs(QMediaFormat::Encode).contains(QMediaFormat::VideoCodec::H264));
}

TEST(FollowCameraController, NoCameraFailsAndHandleIsNotReady) {
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "a camera is attached";
  FollowCameraController controller;
  EXPECT_THROW(fixtures::runTask(controller.initialize()), StateError);
  PluginFollowCamHandle handle(&controller, QStringLiteral("/tmp/never.mp4"));
  EXPECT_FALSE(handle.isReady());
  EXPECT_FALSE(handle.isRecording());
  EXPECT_FALSE(fixtures::runTask(handle.captureRecordingFirstFrame()).has_value());
}

TEST(FollowRecordingFolder, PrivateToTheUser) {
  QTemporaryDir base;
  // A folder left group- and world-readable is tightened to 0700.
  const QString pre = base.filePath(QStringLiteral("kolvane_recordings"));
  // The mode mkpath gives depends on the umask, so chmod sets 0777 outright.
  ASSERT_TRUE(QDir().mkpath(pre));
  ::chmod(QFile::encodeName(pre).constData(), 0777);
  const QString folder = followRecordingsFolder(base.path());
  struct stat st {};
  // lstat describes the entry itself, so a link could not pass on its target's mode.
  ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted in its place is refused, never followed.
  QTemporaryDir other;
  // A fresh base, since the link needs a name that is not yet taken.
  QTemporaryDir base2;
  ASSERT_TRUE(QFile::link(other.path(), base2.filePath(QStringLiteral("kolvane_recordings"))));
  EXPECT_THROW(followRecordingsFolder(base2.path()), StateError);
}
