// The video picker's real open dialog, answered as a user would.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "infrastructure/media/file_dialog_video_picker.h"
#include "support/file_dialog_answer.h"
#include "support/file_fixtures.h"
#include "support/run_task.h"

using fixtures::FileDialogAnswer;
using fixtures::runTask;

TEST(FileDialogVideoPicker, TheChosenVideoComesBackAndACancelGivesNone) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  QTemporaryDir dir;
  const QString video = dir.filePath(QStringLiteral("示范.mp4"));
  fixtures::writeRaw(video, "video bytes");
  FileDialogVideoPicker picker(&window);

  {
    // The answer is set up before the pick starts, because runTask does not hand control back
    // while the dialog is open. The block ends its life before the second answer is made.
    FileDialogAnswer cancel(std::nullopt);
    EXPECT_EQ(runTask(picker.pickPracticeVideo(QStringLiteral("选择视频")), 20000), std::nullopt);
    EXPECT_EQ(cancel.title(), QStringLiteral("选择视频"));
    EXPECT_EQ(cancel.acceptMode(), QFileDialog::AcceptOpen);
  }
  FileDialogAnswer choose(video);
  EXPECT_EQ(runTask(picker.pickPracticeVideo(), 20000), video);
  EXPECT_TRUE(choose.answered());
}

// The window that owns an open dialog closes for good: the waiting code ends.
TEST(FileDialogVideoPicker, ADialogTakenDownWithItsWindowGivesNone) {
  auto *window = new QWidget;
  window->show();
  FileDialogVideoPicker picker(window);
  // Started without runTask, so the test keeps control while the dialog is open; the task goes to
  // runTask only once the window is gone.
  auto picking = picker.pickPracticeVideo();
  ASSERT_TRUE(fixtures::waitUntil([&] { return window->findChild<QFileDialog *>() != nullptr; }));
  // Qt deletes children along with their parent, so this destroys the open dialog while the pick
  // is still pending.
  delete window;
  EXPECT_EQ(runTask(std::move(picking), 20000), std::nullopt);
}
