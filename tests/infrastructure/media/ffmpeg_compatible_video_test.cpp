/*
 * Drives FfmpegCompatibleVideo from a source file to the player's open callback: the source is
 * hashed, an MP4 named by that digest is taken from the cache or made by an FFmpeg run, and the
 * callback gets its path. Fixture tests can swap FFmpeg for a shell script that logs its runs and
 * can be held back by a file; the last two tests run the real program. Cache root, program and
 * busy count are static, so a test must reset the settings and cancel its attempts, or the next
 * one inherits them.
 */
#include <csignal>
#include <exception>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include "core/state_error.h"
#include "core/video_source_rejected.h"
#include "infrastructure/media/ffmpeg_compatible_video.h"
#include "support/media_fixtures.h"
#include "support/run_task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using nlohmann::ordered_json;
using ::testing::ElementsAre;

namespace {

// A task started now and watched until it ends, so several can run at once.
struct Running {
  // Set last, after error, so whoever sees it true can read the final outcome.
  bool done = false;
  std::exception_ptr error;
  // Rethrowing is the way to reach the text inside an exception_ptr. The result is empty after
  // success but also while the task still runs, so check done first.
  QString errorText() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
      return QString::fromUtf8(e.what());
    }
    return {};
  }
};

// Nobody awaits this outer task, so it catches everything and keeps the exception for the test to
// inspect. The shared state is held by value in the coroutine, which keeps it alive even if the
// test has dropped its own handle.
QCoro::Task<void> watch(QCoro::Task<void> task, std::shared_ptr<Running> state) {
  try {
    co_await std::move(task);
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
}

// A QCoro task runs at once up to its first suspension, so part of the work is already done when
// this returns. Dropping the returned task does not stop it; it goes on as events are pumped.
std::shared_ptr<Running> start(QCoro::Task<void> task) {
  auto state = std::make_shared<Running>();
  watch(std::move(task), state);
  return state;
}

// Pumps events between checks, since the coroutines and process signals under test need the event
// loop. The condition is tested before the clock, so one that already holds succeeds without any
// pumping.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > timeoutMs) return false;
    fixtures::pumpEvents(10);
  }
  return true;
}

// Signal 0 delivers nothing and only checks that the process exists. A child that has exited but
// was not yet reaped still counts as alive, and pid 0 would address the test's own process group
// and answer true.
bool alive(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

// Gives 64 lowercase hex digits, the form used in the cache's file names.
QString sha256Hex(const QByteArray &bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  // ASSERT_TRUE only leaves this helper, which must return void for it; the calling test carries
  // on with a recorded failure.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// A source whose bytes come through a named pipe only once the test feeds them, so the
// hashing of an open cannot end before then.
class HeldSource {
 public:
  HeldSource(QString path, QByteArray bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {
    ok_ = ::mkfifo(QFile::encodeName(path_).constData(), 0600) == 0;
  }
  // Destroying a std::thread that is still joinable ends the program, so the feeder is always
  // joined first. That also keeps path_ and bytes_ alive for as long as the thread reads them.
  ~HeldSource() { join(); }
  bool ok() const { return ok_; }
  const QString &path() const { return path_; }

  // Hands the bytes to the next reader, from a thread of its own: opening a pipe for
  // writing waits for its reader.
  void feed() {
    // Lets the pipe be used for several opens in turn: assigning over a thread that is still
    // joinable would end the program too.
    join();
    feeder_ = std::thread([this] {
      const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY);
      if (fd < 0) return;
      if (::write(fd, bytes_.constData(), static_cast<size_t>(bytes_.size())) < 0) ADD_FAILURE() << "pipe write";
      ::close(fd);
    });
  }

 private:
  // Opening with O_NONBLOCK returns at once even without a writer, and having a reader releases a
  // feeder stuck in its own open.
  void join() {
    if (!feeder_.joinable()) return;
    // A feeder nobody read from is let go by a reader of our own.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK);
    // The read end is closed only after the join. Closed earlier, the feeder could write to a pipe
    // without a reader and raise SIGPIPE.
    feeder_.join();
    if (fd >= 0) ::close(fd);
  }

  QString path_;
  QByteArray bytes_;
  bool ok_ = false;
  std::thread feeder_;
};

// The player side: records every file it is asked to open and refuses those listed.
struct FakePlayer {
  QStringList opened;
  QStringList refuse;
  // The callback keeps a pointer to this player, so the player must outlive every attempt that
  // uses it.
  FfmpegCompatibleVideo::OpenCallback callback() {
    return [this](QString file) -> QCoro::Task<void> {
      // Recorded before the refusal check, so refused files show up in opened as well.
      opened << file;
      // removeOne uses up a single entry: a path listed once is refused once and accepted the next
      // time, a path listed twice is refused twice.
      if (refuse.removeOne(file)) {
        throw VideoSourceRejected(QStringLiteral("refused"));
      }
      co_return;
    };
  }
};

class CompatibleVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    FfmpegCompatibleVideo::setCacheRoot(dir_.filePath(QStringLiteral("cache-root")));
    cache_ = dir_.filePath(QStringLiteral("cache-root/compatible-video-v1"));
    source_ = dir_.filePath(QStringLiteral("source.wmv"));
    sourceBytes_ = QByteArrayLiteral("not really a video, but bytes to hash");
    writeFile(source_, sourceBytes_);
    // The name comes from the source's bytes and not from its path, which lets a test predict the
    // file before any conversion has run.
    target_ = QDir(cache_).filePath(sha256Hex(sourceBytes_) + QStringLiteral(".mp4"));
  }

  void TearDown() override {
    // The count is shared by the whole process, so an attempt left uncancelled shows up here
    // instead of disturbing a later test.
    EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 0);
    FfmpegCompatibleVideo::setCacheRoot({});
    FfmpegCompatibleVideo::setFfmpegProgram({});
  }

  // A stand-in FFmpeg: logs "pid args" per run to runs.log, then runs body with $out
  // set to the last argument and $control to the test's folder.
  void fakeFfmpeg(const QString &body) {
    // "for out" without a list walks over the script's arguments and leaves the last one, the
    // output path, in $out. The body runs in the same shell, so the logged $$ is the pid of the
    // process that was started.
    const QString script = dir_.filePath(QStringLiteral("ffmpeg"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream(&file) << "#!/bin/sh\n"
                       << "control='" << dir_.path() << "'\n"
                       << "echo \"$$ $*\" >> \"$control/runs.log\"\n"
                       << "for out; do :; done\n"
                       << body << "\n";
    // Closing flushes the text and gives up the write handle; Linux refuses to execute a file that
    // is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FfmpegCompatibleVideo::setFfmpegProgram(script);
  }

  // Waits until the released file exists, then writes a small output.
  void blockingFfmpeg() {
    fakeFfmpeg(QStringLiteral("while [ ! -e \"$control/release\" ]; do sleep 0.02; done\n"
                              "printf converted > \"$out\""));
  }
  void release() { writeFile(dir_.filePath(QStringLiteral("release")), {}); }

  // A missing log means that no run has started yet, so it counts as an empty list.
  QStringList runs() const {
    QFile file(dir_.filePath(QStringLiteral("runs.log")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // Gives 0 when run i is not logged yet. Wait for the run before passing the result to alive(),
  // which would answer true for 0.
  qint64 pidOfRun(int i) const { return runs().value(i).section(QLatin1Char(' '), 0, 0).toLongLong(); }

  // Lists folders only, so a plain file whose name starts with "working-" is not counted.
  QStringList workingFolders() const {
    return QDir(cache_).entryList({QStringLiteral("working-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  QTemporaryDir dir_;
  QString cache_;
  QString source_;
  QByteArray sourceBytes_;
  QString target_;
};

TEST_F(CompatibleVideoTest, ArgumentsNameTheSourceAbsolutelyAndKeepTheInputOnLocalFiles) {
  // The relative path has a space and a name with a leading dash. Expected is one single argument
  // that starts at the root, so it cannot be taken for an option.
  const QStringList copy = FfmpegCompatibleVideo::conversionArguments(QStringLiteral("in dir/-x.wmv"),
                                                                      QStringLiteral("/c/w/video.mp4"), false);
  const QString absolute = QDir::current().filePath(QStringLiteral("in dir/-x.wmv"));
  // The question mark in "0:a:0?" makes the audio stream optional; without it FFmpeg would fail on
  // a silent video.
  EXPECT_EQ(copy, (QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file",
                               "-format_whitelist", "mov,matroska,avi,asf,flv,mpegts,mpeg,ogg,rm,mxf,dv", "-i",
                               absolute, "-map", "0:v:0", "-map", "0:a:0?", "-c:v", "libx264", "-b:v", "1800k",
                               "-pix_fmt", "nv12", "-fps_mode", "passthrough", "-c:a", "copy", "-movflags",
                               "+faststart", "/c/w/video.mp4"}));
  QStringList aac = copy;
  // Index 23 is the value after "-c:a", the one argument in which the copy run and the AAC run
  // differ.
  aac[23] = QStringLiteral("aac");
  EXPECT_EQ(FfmpegCompatibleVideo::conversionArguments(QStringLiteral("in dir/-x.wmv"),
                                                        QStringLiteral("/c/w/video.mp4"), true),
            aac);
  EXPECT_EQ(FfmpegCompatibleVideo::ffmpegProgram(), QStringLiteral(KOLVANE_BIN_DIR "/media_tools/ffmpeg"));
}

TEST_F(CompatibleVideoTest, TwoUsersShareOneRunAndBothOpenTheCacheFile) {
  blockingFfmpeg();
  FakePlayer first, second;
  FfmpegCompatibleVideo a, b;
  auto openA = start(a.open(source_, first.callback()));
  auto openB = start(b.open(source_, second.callback()));
  // Both attempts count as soon as open() has been called, before any hashing or conversion has
  // ended.
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 2);
  // Each attempt hashes the source on a worker first; the run may start before the
  // second one has joined it.
  ASSERT_TRUE(waitUntil([&] { return a.joined() && b.joined() && runs().size() == 1; }));
  // Leaves time for a wrongly started second run to appear in the log before the counts are
  // checked.
  fixtures::pumpEvents(150);
  EXPECT_EQ(runs().size(), 1);
  EXPECT_EQ(workingFolders().size(), 1);
  EXPECT_THAT(first.opened, ElementsAre());

  release();
  ASSERT_TRUE(waitUntil([&] { return openA->done && openB->done; }));
  EXPECT_EQ(openA->errorText(), QString());
  EXPECT_EQ(openB->errorText(), QString());
  EXPECT_THAT(first.opened, ElementsAre(target_));
  EXPECT_THAT(second.opened, ElementsAre(target_));
  EXPECT_EQ(runs().size(), 1);
  // The audio is copied on the first try. That run succeeded, so no AAC run followed.
  EXPECT_TRUE(runs().value(0).contains(QStringLiteral("-c:a copy")));
  EXPECT_TRUE(workingFolders().isEmpty());

  // Still showing the copy: busy until each player lets go.
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 2);
  // The second cancel of the same object must change nothing: the count goes from 2 to 1, not to
  // 0.
  a.cancel();
  a.cancel();
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 1);
  b.cancel();
}

TEST_F(CompatibleVideoTest, CancelByOneKeepsTheRunCancelByBothKillsIt) {
  blockingFfmpeg();
  FakePlayer first, second;
  FfmpegCompatibleVideo a, b;
  auto openA = start(a.open(source_, first.callback()));
  auto openB = start(b.open(source_, second.callback()));
  // Both must have joined the run: one still hashing when the other cancels is no user
  // of it, and would start a run of its own.
  ASSERT_TRUE(waitUntil([&] { return a.joined() && b.joined() && runs().size() == 1; }));
  // Read while the script is held back, so the pid belongs to a process that is certainly still
  // running.
  const qint64 pid = pidOfRun(0);

  a.cancel();
  fixtures::pumpEvents(200);
  EXPECT_TRUE(alive(pid));
  // Even the cancelled attempt stays pending while the shared run goes on for the other user; both
  // end once the last one cancels.
  EXPECT_FALSE(openA->done);

  b.cancel();
  ASSERT_TRUE(waitUntil([&] { return openA->done && openB->done; }));
  EXPECT_EQ(openA->errorText(), QStringLiteral("已取消"));
  EXPECT_EQ(openB->errorText(), QStringLiteral("已取消"));
  // The tasks may end slightly before the killed process is gone, so its end gets a wait of its
  // own, up to 3 s.
  EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 3000));
  EXPECT_THAT(first.opened, ElementsAre());
  EXPECT_TRUE(workingFolders().isEmpty());
  EXPECT_FALSE(QFile::exists(target_));

  // The cancelled job is gone: the next open runs FFmpeg afresh.
  release();
  FakePlayer third;
  FfmpegCompatibleVideo c;
  fixtures::runTask(c.open(source_, third.callback()));
  // One run was killed and one is new. The release file already exists by now, so the new script
  // writes its output without waiting.
  EXPECT_EQ(runs().size(), 2);
  EXPECT_THAT(third.opened, ElementsAre(target_));
  c.cancel();
}

TEST_F(CompatibleVideoTest, CancelBeforeTheRunStartsFailsQuietly) {
  blockingFfmpeg();
  FakePlayer player;
  // A small file can be hashed before open() even returns, and the run started with it.
  HeldSource held(dir_.filePath(QStringLiteral("held.wmv")), sourceBytes_);
  ASSERT_TRUE(held.ok());
  {
    FfmpegCompatibleVideo a;
    auto open = start(a.open(held.path(), player.callback()));
    // The pipe has delivered nothing yet, so this cancel surely comes before the digest is known.
    // Feeding afterwards lets the hashing end, and the attempt must then stop instead of starting
    // FFmpeg.
    a.cancel();
    held.feed();
    ASSERT_TRUE(waitUntil([&] { return open->done; }));
    EXPECT_EQ(open->errorText(), QStringLiteral("已取消"));
  }
  // Dropped without an explicit cancel: the destructor leaves the busy count.
  {
    auto dropped = std::make_unique<FfmpegCompatibleVideo>();
    auto open = start(dropped->open(held.path(), player.callback()));
    // The object goes away while its open() is still suspended on the hashing. The task has to
    // survive that and end with the same cancelled error.
    dropped.reset();
    held.feed();
    ASSERT_TRUE(waitUntil([&] { return open->done; }));
    EXPECT_EQ(open->errorText(), QStringLiteral("已取消"));
  }
  EXPECT_TRUE(runs().isEmpty()) << runs().join(QLatin1Char('\n')).toStdString();
  EXPECT_THAT(player.opened, ElementsAre());
}

// A second open of one object, or an open after its cancel, leaves no count behind
// (else every later clear would report busy).
TEST_F(CompatibleVideoTest, AnObjectCountsOnceAndNotAfterItsCancel) {
  ASSERT_TRUE(QDir().mkpath(cache_));
  // With the copy already in place under the digest's name, open() goes straight to the player and
  // needs no FFmpeg.
  writeFile(target_, QByteArrayLiteral("cached copy"));
  FakePlayer player;
  FfmpegCompatibleVideo twice;
  fixtures::runTask(twice.open(source_, player.callback()));
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 1);
  // The refused second open must neither add to the count nor take away the one the first open
  // still holds.
  EXPECT_THROW(fixtures::runTask(twice.open(source_, player.callback())), std::logic_error);
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 1);
  twice.cancel();
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 0);

  FfmpegCompatibleVideo late;
  late.cancel();
  EXPECT_THROW(fixtures::runTask(late.open(source_, player.callback())), StateError);
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 0);
  // A clear reports busy if any count was left behind, so this checks the count through its effect
  // as well.
  EXPECT_FALSE(fixtures::runTask(FfmpegCompatibleVideo::cache(true))["busy"].get<bool>());
  // Only the very first open reached the player; the repeated and the late one were turned away
  // before the callback.
  EXPECT_THAT(player.opened, ElementsAre(target_));
}

// Every way a run can fail to leave a usable file; the AAC retry runs each time.
TEST_F(CompatibleVideoTest, RunsThatLeaveNoUsableFileFail) {
  struct Case {
    const char *name;
    const char *body;
  };
  // An exit code of 0 is not enough without a non-empty file, and a file is not enough without a
  // clean exit. In the last case the shell kills itself after writing, which leaves output behind
  // from a crashed run.
  const Case cases[] = {
      {"exit 0, empty output", ": > \"$out\""},
      {"exit 0, no output", "exit 0"},
      {"exit 1 with output", "printf x > \"$out\"; exit 1"},
      {"killed by a signal", "printf x > \"$out\"; kill -9 $$"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one log file, so it is removed to let each count start at zero.
    QFile::remove(dir_.filePath(QStringLiteral("runs.log")));
    fakeFfmpeg(QString::fromUtf8(c.body));
    FakePlayer player;
    FfmpegCompatibleVideo attempt;
    try {
      fixtures::runTask(attempt.open(source_, player.callback()));
      ADD_FAILURE() << "open succeeded";
    } catch (const StateError &e) {
      EXPECT_EQ(e.text(), QStringLiteral("无法生成兼容视频"));
    }
    // One run with copied audio and one with AAC. Since the source is the same in each case, this
    // also shows that an earlier failure is not remembered.
    EXPECT_EQ(runs().size(), 2);
    EXPECT_THAT(player.opened, ElementsAre());
    EXPECT_TRUE(workingFolders().isEmpty());
    EXPECT_FALSE(QFile::exists(target_));
    attempt.cancel();
  }
}

TEST_F(CompatibleVideoTest, AMissingFfmpegFailsEveryUser) {
  FfmpegCompatibleVideo::setFfmpegProgram(dir_.filePath(QStringLiteral("no-such-ffmpeg")));
  FakePlayer player;
  FfmpegCompatibleVideo a, b;
  // Both attempts must end with the same text, whether the second one joins the failed job or
  // meets the missing program itself.
  auto openA = start(a.open(source_, player.callback()));
  auto openB = start(b.open(source_, player.callback()));
  ASSERT_TRUE(waitUntil([&] { return openA->done && openB->done; }));
  EXPECT_THAT(openA->errorText().toStdString(), ::testing::HasSubstr("cannot start"));
  EXPECT_EQ(openB->errorText(), openA->errorText());
  EXPECT_TRUE(workingFolders().isEmpty());
  a.cancel();
  b.cancel();
}

TEST_F(CompatibleVideoTest, CopyRunFailureIsRetriedOnceWithAacAudio) {
  // The script looks for "-c:a copy" in its joined arguments and fails only then, so the first run
  // exits with 1 and the AAC run writes the file.
  fakeFfmpeg(QStringLiteral("case \"$*\" in *'-c:a copy'*) exit 1;; esac\nprintf aac > \"$out\""));
  FakePlayer player;
  FfmpegCompatibleVideo attempt;
  fixtures::runTask(attempt.open(source_, player.callback()));
  EXPECT_THAT(player.opened, ElementsAre(target_));
  ASSERT_EQ(runs().size(), 2);
  EXPECT_TRUE(runs()[0].contains(QStringLiteral("-c:a copy")));
  EXPECT_TRUE(runs()[1].contains(QStringLiteral("-c:a aac")));
  attempt.cancel();
}

TEST_F(CompatibleVideoTest, SameBytesUnderAnotherPathReuseTheCopyAndARefusedCopyIsMadeAgain) {
  fakeFfmpeg(QStringLiteral("printf converted > \"$out\""));
  FakePlayer player;
  FfmpegCompatibleVideo first;
  fixtures::runTask(first.open(source_, player.callback()));
  ASSERT_EQ(runs().size(), 1);

  const QString elsewhere = dir_.filePath(QStringLiteral("copy of source.avi"));
  // A new path and a new inode, but the same bytes: the digest and with it the cache name stay the
  // same, so the run count stays at 1.
  writeFile(elsewhere, sourceBytes_);
  FfmpegCompatibleVideo second;
  fixtures::runTask(second.open(elsewhere, player.callback()));
  EXPECT_EQ(runs().size(), 1);

  // The player refuses the cached copy once: it is deleted, converted again and opened.
  writeFile(target_, QByteArrayLiteral("damaged"));
  player.refuse << target_;
  FfmpegCompatibleVideo third;
  fixtures::runTask(third.open(elsewhere, player.callback()));
  EXPECT_EQ(runs().size(), 2);
  // Four opens of one path: the first attempt, the second, the third's refused copy and the
  // third's fresh copy.
  EXPECT_THAT(player.opened, ElementsAre(target_, target_, target_, target_));
  QFile copy(target_);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArrayLiteral("converted"));

  // A refusal of the fresh copy reaches the caller; there is no second conversion.
  player.refuse << target_ << target_;
  FfmpegCompatibleVideo fourth;
  EXPECT_THROW(fixtures::runTask(fourth.open(source_, player.callback())), VideoSourceRejected);
  EXPECT_EQ(runs().size(), 3);
  for (FfmpegCompatibleVideo *v : {&first, &second, &third, &fourth}) v->cancel();
}

// The digest of a source is remembered by device, inode, size and modification time:
// bytes changed behind an unchanged identity are not read again, a new time is.
TEST_F(CompatibleVideoTest, TheDigestIsRememberedUntilTheFileChanges) {
  fakeFfmpeg(QStringLiteral("printf converted > \"$out\""));
  FakePlayer player;
  // Uses a new object for each open, since an object can be opened only once; what is remembered
  // in between must therefore live outside the object.
  const auto openOnce = [&] {
    FfmpegCompatibleVideo attempt;
    fixtures::runTask(attempt.open(source_, player.callback()));
    attempt.cancel();
  };
  openOnce();
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(source_).constData(), &before), 0);

  // One byte changes but the length does not, and rewriting in place keeps the inode. Only the
  // times give the change away, and they are put back next, to the nanosecond.
  QByteArray other = sourceBytes_;
  other[0] = 'N';
  writeFile(source_, other);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source_).constData(), times, 0), 0);
  openOnce();

  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source_).constData(), later, 0), 0);
  openOnce();

  const QString changed = QDir(cache_).filePath(sha256Hex(other) + QStringLiteral(".mp4"));
  // The second open still gets the copy of the old bytes, because the old digest was remembered.
  // One second more on the modification time makes the third open hash again and find the new
  // name.
  EXPECT_THAT(player.opened, ElementsAre(target_, target_, changed));
  // The second open was served from the cache, so only the two digests that were really computed
  // led to a run.
  EXPECT_EQ(runs().size(), 2);
}

TEST_F(CompatibleVideoTest, ClearSparesForeignEntriesAndDeletesNothingWhileBusy) {
  const QString hex = sha256Hex(QByteArrayLiteral("other video"));
  ASSERT_TRUE(QDir().mkpath(cache_ + QStringLiteral("/working-old/sub")));
  writeFile(QDir(cache_).filePath(hex + QStringLiteral(".mp4")), QByteArray(10, 'v'));
  writeFile(cache_ + QStringLiteral("/working-old/video.mp4"), QByteArray(5, 't'));
  // These 100 bytes lie one level deeper and are not part of the reported sizes: temporaryBytes
  // counts 5, from video.mp4 alone.
  writeFile(cache_ + QStringLiteral("/working-old/sub/deeper.bin"), QByteArray(100, 'd'));
  // Foreign: uppercase digits, wrong suffix, a folder with a video name, a file named like a
  // working folder, a link named like a video, anything else.
  const QStringList foreign{hex.toUpper() + QStringLiteral(".mp4"), hex + QStringLiteral(".mkv"),
                            QStringLiteral("working-file"), QStringLiteral("notes.txt")};
  for (const QString &name : foreign) writeFile(QDir(cache_).filePath(name), QByteArray(1000, 'f'));
  const QString folderHex = sha256Hex(QByteArrayLiteral("folder"));
  const QString linkedHex = sha256Hex(QByteArrayLiteral("linked"));
  ASSERT_TRUE(QDir().mkpath(QDir(cache_).filePath(folderHex + QStringLiteral(".mp4"))));
  writeFile(dir_.filePath(QStringLiteral("outside.mp4")), QByteArray(1000, 'o'));
  ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("outside.mp4")),
                          QDir(cache_).filePath(linkedHex + QStringLiteral(".mp4"))));

  // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps as
  // inserted.
  EXPECT_EQ(fixtures::runTask(FfmpegCompatibleVideo::cache(false)).dump(),
            R"({"videoBytes":10,"audioBytes":0,"temporaryBytes":5,"videoBudgetBytes":0,"audioBudgetBytes":0,"busy":false})");

  blockingFfmpeg();
  FakePlayer player;
  FfmpegCompatibleVideo showing;
  auto open = start(showing.open(source_, player.callback()));
  // The run must have started first, so that its working folder is there to be counted below.
  ASSERT_TRUE(waitUntil([&] { return runs().size() == 1; }));
  const ordered_json busy = fixtures::runTask(FfmpegCompatibleVideo::cache(true));
  EXPECT_EQ(busy.dump(),
            R"({"deletedBytes":0,"deletedFiles":0,"failedFiles":[],"remaining":{"videoBytes":10,"audioBytes":0,)"
            R"("temporaryBytes":5,"videoBudgetBytes":0,"audioBudgetBytes":0,"busy":true},"busy":true})");
  // The old folder and the one of the held run: a clear during a conversion must not even remove
  // leftovers.
  EXPECT_EQ(workingFolders().size(), 2);

  showing.cancel();
  // The cancelled attempt has to end before the clear; otherwise its working folder could still be
  // there and change the numbers.
  ASSERT_TRUE(waitUntil([&] { return open->done; }));
  ASSERT_EQ(FfmpegCompatibleVideo::busyCount(), 0);

  // Two clears at once: the second answers the first one's report.
  ordered_json firstReport, secondReport;
  // The target is passed as a parameter, so the pointer is copied into the coroutine and does not
  // depend on the lambda's captures.
  auto clearing = [](ordered_json *out) -> QCoro::Task<void> { *out = co_await FfmpegCompatibleVideo::cache(true); };
  auto first = start(clearing(&firstReport));
  auto second = start(clearing(&secondReport));
  ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
  // 10 bytes of video and 5 of temporary data make 15, in 2 files. The deeper file goes with its
  // folder but is not counted.
  EXPECT_EQ(firstReport.dump(),
            R"({"deletedBytes":15,"deletedFiles":2,"failedFiles":[],"remaining":{"videoBytes":0,"audioBytes":0,)"
            R"("temporaryBytes":0,"videoBudgetBytes":0,"audioBudgetBytes":0,"busy":false},"busy":false})");
  EXPECT_EQ(secondReport, firstReport);

  // Both lists are in name order, because comparing them depends on the order. The old working
  // folder is not expected, so it must be gone completely.
  QStringList left = QDir(cache_).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  QStringList expected = foreign;
  expected << folderHex + QStringLiteral(".mp4") << linkedHex + QStringLiteral(".mp4");
  expected.sort();
  EXPECT_EQ(left, expected);
  // Neither the link nor the file it points to may be deleted.
  EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("outside.mp4"))));
}

// Real conversions through the FFmpeg beside the executable, each run logged by a
// wrapper. A WMV with wmav2 audio: MP4 cannot hold that audio as it is, so the copy
// run fails and the AAC run makes the playable copy. An MPEG-4 Visual (mpeg4) AVI without
// audio: one run, video only.
TEST(CompatibleVideoReal, GeneratedSourcesBecomeH264Mp4s) {
  // The runs field holds one expected argument fragment for each FFmpeg run, in order; codecs
  // lists the streams the finished copy must have, and no others.
  struct Case {
    const char *name;
    const char *file;
    QStringList make;
    QStringList runs;
    QStringList codecs;
  };
  const QStringList wmv{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "wmv2", "-c:a", "wmav2"};
  const QStringList avi{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mpeg4"};
  const Case cases[] = {
      {"wmv2 with wmav2", "dance.wmv", wmv, {"-c:a copy", "-c:a aac"}, {"codec_name=h264", "codec_name=aac"}},
      {"mpeg4 without audio", "dance.avi", avi, {"-c:a copy"}, {"codec_name=h264"}},
  };
  const QString ffmpeg = QStringLiteral(KOLVANE_BIN_DIR "/media_tools/ffmpeg");
  const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
  ASSERT_TRUE(QFileInfo(ffmpeg).isExecutable());
  ASSERT_FALSE(ffprobe.isEmpty());

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString source = dir.filePath(QString::fromUtf8(c.file));
    ASSERT_TRUE(fixtures::runFfmpeg(QStringList(c.make) << source));
    const QString wrapper = dir.filePath(QStringLiteral("ffmpeg"));
    {
      QFile file(wrapper);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      // The log gets the arguments joined, while "$@" passes them on unchanged, spaces included.
      // With exec, FFmpeg takes over the shell's process, so a signal or exit code is its own.
      QTextStream(&file) << "#!/bin/sh\necho \"$*\" >> '" << dir.filePath(QStringLiteral("runs.log"))
                         << "'\nexec '" << ffmpeg << "' \"$@\"\n";
      file.close();
      file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    FfmpegCompatibleVideo::setFfmpegProgram(wrapper);
    FfmpegCompatibleVideo::setCacheRoot(dir.filePath(QStringLiteral("cache")));

    QString opened;
    FfmpegCompatibleVideo attempt;
    fixtures::runTask(attempt.open(source, [&opened](QString file) -> QCoro::Task<void> {
      opened = file;
      co_return;
    }));
    // Letting go does not delete the copy: it stays in the cache folder, where ffprobe reads it
    // below.
    attempt.cancel();
    // Reset before the assertions that follow, since a failing ASSERT returns early and would
    // leave both settings pointing into a deleted folder.
    FfmpegCompatibleVideo::setFfmpegProgram({});
    FfmpegCompatibleVideo::setCacheRoot({});

    QFile log(dir.filePath(QStringLiteral("runs.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList runs = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Must hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(runs.size(), c.runs.size());
    for (int i = 0; i < runs.size(); ++i) EXPECT_TRUE(runs[i].contains(c.runs[i])) << runs[i].toStdString();
    ASSERT_FALSE(opened.isEmpty());

    QProcess probe;
    probe.start(ffprobe, {"-v", "error", "-show_entries", "stream=codec_name:format=duration", "-of",
                          "default=noprint_wrappers=1", opened});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString info = QString::fromUtf8(probe.readAllStandardOutput());
    // The exact count also rules out extra streams, such as an audio track in the copy of the
    // silent AVI.
    EXPECT_EQ(info.count(QStringLiteral("codec_name=")), c.codecs.size()) << info.toStdString();
    for (const QString &codec : c.codecs) EXPECT_TRUE(info.contains(codec)) << info.toStdString();
    // Takes the text after "duration=" up to the line's end: "duration=2.000000" gives 2.0. The
    // tolerance leaves room for streams that do not end exactly at 2 s.
    const double seconds = info.section(QStringLiteral("duration="), 1).section(QLatin1Char('\n'), 0, 0).toDouble();
    EXPECT_NEAR(seconds, 2.0, 0.2);
  }
}

// The real FFmpeg converts every video container and refuses files that would make
// it read other files, also when they are named like a video.
TEST(CompatibleVideoReal, ConvertsVideoContainersOnly) {
  QTemporaryDir dir;
  const fixtures::ContainerSamples samples = fixtures::makeContainerSamples(dir.path());
  // Checked before the static settings are changed, so an early return here leaves nothing to
  // undo.
  ASSERT_EQ(samples.accepted.size(), 7);
  ASSERT_EQ(samples.refused.size(), 3);
  FfmpegCompatibleVideo::setFfmpegProgram(QStringLiteral(KOLVANE_BIN_DIR "/media_tools/ffmpeg"));
  FfmpegCompatibleVideo::setCacheRoot(dir.filePath(QStringLiteral("cache")));
  for (const QString &source : samples.accepted + samples.refused) {
    SCOPED_TRACE(source.toStdString());
    QStringList opened;
    FfmpegCompatibleVideo attempt;
    // Stays empty on success, so one variable tells both outcomes apart after the attempt.
    QString failure;
    try {
      fixtures::runTask(attempt.open(source, [&opened](QString file) -> QCoro::Task<void> {
        opened << file;
        co_return;
      }));
    } catch (const StateError &e) {
      failure = e.text();
    }
    attempt.cancel();
    if (samples.accepted.contains(source)) {
      EXPECT_EQ(failure.toStdString(), "");
      EXPECT_EQ(opened.size(), 1);
    } else {
      // A refused container gives the same error as a failed conversion, and the player is never
      // asked to open anything.
      EXPECT_EQ(failure.toStdString(), "无法生成兼容视频");
      EXPECT_TRUE(opened.isEmpty());
    }
  }
  FfmpegCompatibleVideo::setFfmpegProgram({});
  FfmpegCompatibleVideo::setCacheRoot({});
}

}  // namespace
