// The cover service against stand-in tools: small shell scripts put where the service looks
// for the thumbnail tool.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "core/app_paths.h"
#include "core/state_error.h"
#include "infrastructure/media/tool_video_thumbnail_service.h"
#include "support/run_task.h"

namespace {

using namespace std::chrono_literals;

// A message handler is a plain function pointer and cannot reach a fixture, so the captured lines
// live in a function-level static. It outlasts each test, which is why SetUp and the looped cases
// clear it.
QStringList &capturedLog() {
  static QStringList lines;
  return lines;
}

// Severity and context are dropped, so messages of every type land in the list.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message) { capturedLog() += message; }

// Makes missing parent folders first and replaces old content. A short write counts as failure, as
// does a file that cannot be opened.
bool writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so callers compare against non-empty content or
// check the value they parse from it.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The strings are taken by value so that they live in the coroutine frame across suspensions; the
// service is only pointed to and must outlive the task.
QCoro::Task<std::vector<std::optional<QString>>> generateAll(VideoThumbnailService *service, QStringList ids,
                                                             QString root, QString video) {
  std::vector<QCoro::Task<std::optional<QString>>> running;
  // QCoro tasks start when called, so this loop sets all generations going before the first is
  // awaited. Awaiting in here would run them one after another and the limit on parallel tools
  // would never be reached.
  for (const QString &id : ids) {
    running.push_back(service->generate(id, root, video));
  }
  std::vector<std::optional<QString>> results;
  // Results come out in the order of the ids, whichever tool ends first.
  for (auto &task : running) {
    std::optional<QString> result = co_await task;
    results.push_back(result);
  }
  co_return results;
}

// Two temporary folders keep the tests apart from the real installation: one poses as the
// executable's folder, where the tool is looked up, the other as the library root. Both the folder
// override and the message handler are process-wide, so they are saved in SetUp and put back in
// TearDown.
class CoverServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tools_.isValid());
    ASSERT_TRUE(library_.isValid());
    previousExecutableDir_ = executableDir();
    overrideExecutableDir(tools_.path());
    root_ = library_.path();
    // The spaces, quotes and command substitution in the name would be altered or run if the path
    // ever went through a shell.
    video_ = QDir(root_).filePath(QStringLiteral("pack_videos/my clip $(touch x) 'a'.mp4"));
    ASSERT_TRUE(writeFile(video_, "not really a video"));
    capturedLog().clear();
    previousHandler_ = qInstallMessageHandler(captureMessage);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp; the handler is then still null, which gives Qt's
    // default handler back.
    qInstallMessageHandler(previousHandler_);
    overrideExecutableDir(previousExecutableDir_);
  }

  // In the script, $1 is the video and $2 the path where the frame is to be written. The owner's
  // execute bit has to be added, since writing a file does not set it.
  void installTool(const QByteArray &body) {
    const QString path = QDir(tools_.path()).filePath(QStringLiteral("kolvane_thumbnail"));
    ASSERT_TRUE(writeFile(path, "#!/bin/sh\n" + body + "\n"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QString coversPath() const { return QDir(root_).filePath(QStringLiteral("pack_covers")); }
  QString coverOf(const QString &id) const { return QDir(coversPath()).filePath(id + QStringLiteral(".jpg")); }
  // Hidden and system entries are included so that no kind of leftover is missed. The list is also
  // empty when the covers folder does not exist.
  QStringList coverFolders() const {
    return QDir(coversPath()).entryList({QStringLiteral("cover-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
  }
  QStringList failureLines() const {
    QStringList lines;
    for (const QString &line : capturedLog()) {
      if (line.startsWith(QLatin1String("VideoThumbnailService.generate failed: "))) lines += line;
    }
    return lines;
  }

  QTemporaryDir tools_;
  QTemporaryDir library_;
  QString root_;
  QString video_;
  QString previousExecutableDir_;
  QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(CoverServiceTest, ToolOutcomes) {
  struct Case {
    const char *name;
    const char *tool;  // script body; nullptr: no tool at all
    bool makesCover;
    bool logsFailure;
  };
  const Case cases[] = {
      {"writes the frame and exits 0", "printf new-cover > \"$2\"; exit 0", true, false},
      {"writes the frame but exits 1", "printf new-cover > \"$2\"; exit 1", false, false},
      {"exits 0 without a frame", "exit 0", false, false},
      {"dies from a signal after writing", "printf new-cover > \"$2\"; kill -9 $$", false, false},
      {"is missing", nullptr, false, true},
  };
  ToolVideoThumbnailService service;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The script of the case before would otherwise still be there, and the case without a tool
    // would find it.
    QFile::remove(ToolVideoThumbnailService::toolPath());
    if (c.tool) installTool(c.tool);
    capturedLog().clear();
    // An earlier cover is in place each time, so a failed run can be shown to leave it untouched.
    ASSERT_TRUE(writeFile(coverOf(QStringLiteral("pack_1")), "old-cover"));

    const std::optional<QString> cover =
        fixtures::runTask(service.generate(QStringLiteral("pack_1"), root_, video_));

    if (c.makesCover) {
      ASSERT_TRUE(cover.has_value());
      EXPECT_EQ(*cover, coverOf(QStringLiteral("pack_1")));
      EXPECT_EQ(readFile(*cover), "new-cover");
    } else {
      EXPECT_FALSE(cover.has_value());
      EXPECT_EQ(readFile(coverOf(QStringLiteral("pack_1"))), "old-cover");
    }
    // Only a tool that cannot be started is logged; a bad exit, a signal or an absent frame just
    // gives no cover.
    EXPECT_EQ(failureLines().size(), c.logsFailure ? 1 : 0) << capturedLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(coverFolders().isEmpty()) << coverFolders().join(QLatin1Char(' ')).toStdString();
  }
}

TEST_F(CoverServiceTest, ToolGetsExactlyTheVideoAndAFramePathWithoutAShell) {
  const QString argsLog = QDir(tools_.path()).filePath(QStringLiteral("args.txt"));
  // Each argument goes on its own line, so an extra or split argument would change the count
  // checked below.
  installTool("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsLog.toUtf8() +
              "'; printf jpeg > \"$2\"");
  ToolVideoThumbnailService service;
  ASSERT_TRUE(fixtures::runTask(service.generate(QStringLiteral("pack_2"), root_, video_)).has_value());

  const QStringList args = QString::fromUtf8(readFile(argsLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(args.size(), 2) << args.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(args[0], video_);
  const QFileInfo frame(args[1]);
  EXPECT_EQ(frame.fileName(), QStringLiteral("frame.jpg"));
  EXPECT_TRUE(frame.dir().dirName().startsWith(QLatin1String("cover-")));
  EXPECT_EQ(QFileInfo(frame.dir().absolutePath()).dir().absolutePath(), QDir(coversPath()).absolutePath());
}

TEST_F(CoverServiceTest, HangingToolIsKilledAtTheTimeOutWhileTheEventLoopRuns) {
  const QString pidFile = QDir(tools_.path()).filePath(QStringLiteral("pid"));
  // With exec, sleep takes over the shell's process id, so the recorded id is that of the process
  // that must die. The frame is written before the hang, to show that a timed-out run's output is
  // not used.
  installTool("echo $$ > '" + pidFile.toUtf8() + "'; printf x > \"$2\"; exec sleep 30");
  ToolVideoThumbnailService::Options options;
  options.killAfter = 400ms;
  ToolVideoThumbnailService service(options);

  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(20);
  QElapsedTimer clock;
  clock.start();
  const std::optional<QString> cover = fixtures::runTask(service.generate(QStringLiteral("pack_3"), root_, video_));
  const qint64 elapsed = clock.elapsed();
  ticker.stop();

  EXPECT_FALSE(cover.has_value());
  // The lower bound sits 50 ms under the 400 ms limit to allow for timer inaccuracy; the upper one
  // is far below the 30 s sleep.
  EXPECT_GE(elapsed, 350);
  EXPECT_LT(elapsed, 5000);
  // A free event loop gives about 400 / 20 = 20 ticks, so 5 leaves room for a slow machine.
  EXPECT_GE(ticks, 5) << "the wait blocked the event loop";
  EXPECT_FALSE(QFileInfo::exists(coverOf(QStringLiteral("pack_3"))));
  EXPECT_TRUE(coverFolders().isEmpty());
  const pid_t pid = readFile(pidFile).trimmed().toInt();
  // An unreadable file parses as 0, and kill with id 0 would address the test's own process group.
  ASSERT_GT(pid, 0);
  // Signal 0 only asks whether the process exists. An unreaped child still does, so ESRCH shows
  // that it was reaped as well as killed.
  EXPECT_EQ(::kill(pid, 0), -1) << "the tool still runs";
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(CoverServiceTest, ManyCoversRunAtMostTwoToolsAtOnce) {
  const QString runLog = QDir(tools_.path()).filePath(QStringLiteral("runs.txt"));
  // The sleep makes neighbouring runs overlap, and appending lets them share one log. The path
  // serves as printf's format, so it must hold no percent sign or backslash.
  installTool("echo start >> '" + runLog.toUtf8() + "'; sleep 0.3; echo end >> '" + runLog.toUtf8() +
              "'; printf \"$1\" > \"$2\"");
  ToolVideoThumbnailService service;
  QStringList ids;
  for (int i = 0; i < 6; ++i) ids += QStringLiteral("pack_%1").arg(i);

  const std::vector<std::optional<QString>> covers = fixtures::runTask(generateAll(&service, ids, root_, video_));

  ASSERT_EQ(covers.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(covers[i].has_value()) << i;
    EXPECT_EQ(*covers[i], coverOf(ids[i]));
    EXPECT_EQ(readFile(*covers[i]), video_.toUtf8());
  }
  int running = 0;
  int most = 0;
  for (const QString &line : QString::fromUtf8(readFile(runLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // The log is replayed as a counter: start, start, end, start gives 1, 2, 1, 2, so the peak is
    // 2.
    running += line == QLatin1String("start") ? 1 : -1;
    most = std::max(most, running);
  }
  // Equality also catches a service that runs the tools one at a time.
  EXPECT_EQ(most, 2);
  EXPECT_TRUE(coverFolders().isEmpty());
}

TEST_F(CoverServiceTest, MissingVideoGivesNoCoverAndNoLogLine) {
  installTool("printf x > \"$2\"");
  ToolVideoThumbnailService service;
  const QString missing = QDir(root_).filePath(QStringLiteral("pack_videos/gone.mp4"));
  EXPECT_FALSE(fixtures::runTask(service.generate(QStringLiteral("pack_4"), root_, missing)).has_value());
  EXPECT_TRUE(capturedLog().isEmpty()) << capturedLog().join(QLatin1Char('\n')).toStdString();
  // A missing video ends the call before the covers folder is made.
  EXPECT_FALSE(QFileInfo::exists(coversPath()));
}

TEST_F(CoverServiceTest, PackIdThatLeavesTheCoversFolderIsRefused) {
  installTool("printf x > \"$2\"");
  ToolVideoThumbnailService service;
  // The id becomes part of a file name, so one with a separator could point outside the covers
  // folder.
  for (const QString &id : {QStringLiteral("../escaped"), QStringLiteral("a/b"), QStringLiteral("")}) {
    SCOPED_TRACE(id.toStdString());
    capturedLog().clear();
    EXPECT_FALSE(fixtures::runTask(service.generate(id, root_, video_)).has_value());
    EXPECT_EQ(failureLines().size(), 1);
  }
  // This is where the first id would have put its cover.
  EXPECT_FALSE(QFileInfo::exists(QDir(root_).filePath(QStringLiteral("escaped.jpg"))));
}

TEST_F(CoverServiceTest, CoversFolderIsCreatedWithAncestorsAndItsFailureIsThrown) {
  ToolVideoThumbnailService service;
  const QString nested = QDir(root_).filePath(QStringLiteral("deeper/library"));
  EXPECT_EQ(fixtures::runTask(service.coversDir(nested)), QDir(nested).filePath(QStringLiteral("pack_covers")));
  EXPECT_TRUE(QFileInfo(QDir(nested).filePath(QStringLiteral("pack_covers"))).isDir());

  // A file where the library root should be: the folder cannot be made, and generate passes that on.
  const QString blocked = QDir(root_).filePath(QStringLiteral("blocked"));
  ASSERT_TRUE(writeFile(blocked, "file"));
  EXPECT_THROW(fixtures::runTask(service.coversDir(blocked)), StateError);
  // Other failures give an empty result, but this one reaches the caller as an exception, even
  // with no tool installed.
  EXPECT_THROW(fixtures::runTask(service.generate(QStringLiteral("pack_5"), blocked, video_)), StateError);
}

TEST_F(CoverServiceTest, DeleteCoverRemovesOnlyAnExistingFileAndNeverThrows) {
  ToolVideoThumbnailService service;
  const QString cover = coverOf(QStringLiteral("pack_6"));
  ASSERT_TRUE(writeFile(cover, "jpeg"));
  const QString folder = QDir(root_).filePath(QStringLiteral("pack_videos"));

  EXPECT_NO_THROW(fixtures::runTask(service.deleteCover(std::nullopt)));
  EXPECT_NO_THROW(fixtures::runTask(service.deleteCover(QString())));
  EXPECT_NO_THROW(fixtures::runTask(service.deleteCover(coverOf(QStringLiteral("absent")))));
  // The folder holds the fixture's video, and a path to a directory must be left alone.
  EXPECT_NO_THROW(fixtures::runTask(service.deleteCover(folder)));
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_TRUE(QFileInfo::exists(cover));

  fixtures::runTask(service.deleteCover(cover));
  EXPECT_FALSE(QFileInfo::exists(cover));
}

}  // namespace
