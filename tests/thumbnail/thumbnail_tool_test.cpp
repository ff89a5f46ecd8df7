// The thumbnail tool on videos generated at test time, run as the app runs it.
#include <gtest/gtest.h>

#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include "infrastructure/media/tool_video_thumbnail_service.h"
#include "support/file_fixtures.h"
#include "support/media_fixtures.h"
#include "support/run_task.h"

namespace {

QString toolPath() { return QDir(QStringLiteral(KOLVANE_BIN_DIR)).filePath(QStringLiteral("kolvane_thumbnail")); }

// The defaults describe a run that did not end by itself, so a tool that hangs or cannot start
// fails both the exit check and the check of its code, whether 0 or 1 is expected.
struct ToolRun {
  bool exitedNormally = false;
  int exitCode = -1;
  QByteArray output;  // stdout and stderr together
};

// Starts the built tool directly, without a shell, so arguments reach it unquoted and unexpanded.
// An empty workingDir leaves the child in the test's own folder.
ToolRun runTool(const QStringList &args, const QString &workingDir = QString()) {
  QProcess process;
  process.setProgram(toolPath());
  process.setArguments(args);
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (!workingDir.isEmpty()) process.setWorkingDirectory(workingDir);
  process.start();
  ToolRun run;
  // This is false after 30 seconds and also when the program could not start. The second wait
  // after kill() lets the child end before the QProcess goes out of scope.
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exitedNormally = process.exitStatus() == QProcess::NormalExit;
  run.exitCode = process.exitCode();
  run.output = process.readAll();
  return run;
}

// An unreadable file and an empty one both give an empty array, so callers judge the bytes and not
// the opening.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces any old content, and is true only if every byte was accepted.
bool writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A JPEG that is complete from its start marker to its end marker and decodes.
::testing::AssertionResult isCompleteJpeg(const QString &path, QImage *image) {
  // The markers are compared on the raw bytes because a decoder may still deliver a picture from a
  // JPEG whose end is cut off.
  const QByteArray bytes = readFile(path);
  if (bytes.size() < 4 || !bytes.startsWith("\xFF\xD8") || !bytes.endsWith("\xFF\xD9")) {
    return ::testing::AssertionFailure() << path.toStdString() << " is not a complete JPEG (" << bytes.size()
                                         << " bytes)";
  }
  QImageReader reader(path);
  if (reader.format() != "jpeg") return ::testing::AssertionFailure() << "format " << reader.format().toStdString();
  *image = reader.read();
  // The caller's image has been overwritten by now even when decoding failed, so it may only be
  // used after a success.
  if (image->isNull()) return ::testing::AssertionFailure() << reader.errorString().toStdString();
  return ::testing::AssertionSuccess();
}

// Mean brightness from 0 to 255, with the usual weights for red, green and blue, which add up to
// 1. A pure green image gives 0.587 * 255, about 149.7. An image without pixels gives 0/0, a NaN,
// which no greater-than check accepts.
double meanLuma(const QImage &image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb p = rgb.pixel(x, y);
      sum += 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
    }
  }
  return sum / (rgb.width() * rgb.height());
}

// Marks the first track of an MP4 as to be shown turned 90 degrees clockwise, the way
// phones store portrait recordings.
bool markRotatedClockwise(const QString &path) {
  QByteArray bytes = readFile(path);
  // Finds the four letters of the box type, not the start of the box: the size field lies in front
  // of them, and the version byte comes right after.
  const qsizetype box = bytes.indexOf("tkhd");
  if (box < 0) return false;
  const bool version1 = bytes.at(box + 4) == 1;
  // Counted from the type letters: 4 for the type, 4 for version and flags, then times, track
  // number and duration (20 bytes, or 32 in version 1 with its 64-bit times), 8 reserved, and 8
  // for layer, group, volume and padding. That puts the matrix at 44 or 56.
  const qsizetype matrix = box + 4 + 4 + (version1 ? 32 : 20) + 8 + 8;
  // The first entries are 16.16 fixed point, so 0x10000 is 1 and 0xFFFF0000 is -1; the last is
  // 2.30, where 0x40000000 is 1. A step to the right (1, 0) becomes a step down (0, 1), which is a
  // clockwise quarter turn.
  const quint32 values[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i) {
    // MP4 numbers are big-endian. The nine values overwrite the old ones in place, so no box size
    // or offset in the file changes.
    qToBigEndian(values[i], bytes.data() + matrix + i * 4);
  }
  return writeFile(path, bytes);
}

// A size beyond the end of the source copies the whole of it.
bool keepFirstBytes(const QString &source, const QString &target, qsizetype size) {
  return writeFile(target, readFile(source).left(size));
}

// Generated once for the whole suite.
class ThumbnailToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new QTemporaryDir();
    ASSERT_TRUE(media_->isValid());
    // Only builds a path in the shared folder. It needs no capture because media_ is static.
    const auto make = [](const char *name) { return media_->filePath(QString::fromLatin1(name)); };

    ASSERT_TRUE(fixtures::makeVideo(make("landscape.mp4"), 1.0, 1280, 720));
    ASSERT_TRUE(fixtures::makeVideo(make("portrait.mp4"), 1.0, 720, 1280));
    ASSERT_TRUE(fixtures::makeVideo(make("tiny.mp4"), 1.0, 160, 90));
    ASSERT_TRUE(fixtures::makeVideo(make("rotated.mp4"), 1.0, 640, 360, 30, false));
    // Edits the finished video in place, so it has to come after makeVideo.
    ASSERT_TRUE(markRotatedClockwise(make("rotated.mp4")));
    ASSERT_TRUE(fixtures::makeAudioOnly(make("audio.m4a"), 1.0));
    ASSERT_TRUE(writeFile(make("text.mp4"), "this is not a video\n"));

    // Stored 720 x 576 with pixels 16:15 wide: shown 768 x 576.
    ASSERT_TRUE(fixtures::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                     QStringLiteral("testsrc2=size=720x576:rate=25:duration=1"),
                                     QStringLiteral("-vf"), QStringLiteral("setsar=16/15"), QStringLiteral("-c:v"),
                                     QStringLiteral("mpeg2video"), make("anamorphic.mkv")}));

    // Two seconds of black before the picture starts.
    ASSERT_TRUE(fixtures::runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=black:size=320x240:rate=30:duration=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=30:duration=1"),
         QStringLiteral("-filter_complex"), QStringLiteral("[0][1]concat=n=2:v=1:a=0"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), make("black_start.mp4")}));

    // Index first (faststart), ten seconds long; cut copies keep the index but lose the data behind it.
    ASSERT_TRUE(fixtures::runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=10"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("30"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-movflags"),
         QStringLiteral("+faststart"), make("indexed.mp4")}));
    // Both cut copies below are measured on these bytes: one by the file's size, one by the place
    // of its data box.
    const QByteArray indexed = readFile(make("indexed.mp4"));
    // Only the first half second of data is left: every probe into the video lands past the end.
    ASSERT_TRUE(keepFirstBytes(make("indexed.mp4"), make("overstated.mp4"), indexed.size() / 20));
    // The index and the start of the data box, but not one frame.
    const qsizetype mdat = indexed.indexOf("mdat");
    // indexOf gives -1 when the box is missing, which would turn the next cut into a meaningless
    // length.
    ASSERT_GT(mdat, 0);
    // The position is that of the type letters, so 16 bytes more keep the 4 letters and 12 bytes
    // of data.
    ASSERT_TRUE(keepFirstBytes(make("indexed.mp4"), make("index_only.mp4"), mdat + 16));
    // Index last (the default): cut in half, the index is gone.
    const QByteArray landscape = readFile(make("landscape.mp4"));
    ASSERT_TRUE(keepFirstBytes(make("landscape.mp4"), make("truncated.mp4"), landscape.size() / 2));
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the generated videos from disk. The null lets a
    // repeated run of the suite begin from the same state.
    delete media_;
    media_ = nullptr;
  }

  // GoogleTest builds a new fixture object for each test, so out_ is a fresh, empty folder every
  // time, which the checks on outEntries() rely on.
  void SetUp() override { ASSERT_TRUE(out_.isValid()); }

  static QString media(const char *name) { return media_->filePath(QString::fromLatin1(name)); }
  QString out(const QString &name) const { return out_.filePath(name); }
  // Hidden and system entries are listed too, so that a temporary file left beside the output is
  // noticed.
  QStringList outEntries() const {
    return QDir(out_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  static QTemporaryDir *media_;
  QTemporaryDir out_;
};

QTemporaryDir *ThumbnailToolTest::media_ = nullptr;

TEST_F(ThumbnailToolTest, WritesAFittedRepresentativeFrame) {
  struct Case {
    const char *video;
    QSize size;
  };
  // The longer side is limited to 512. 1280 x 720 scales by 0.4 to 512 x 288; the rotated 640 x
  // 360 scales by 0.8 and is then upright, 288 x 512; the anamorphic one, shown as 768 x 576,
  // scales by 2/3 to 512 x 384.
  const Case cases[] = {
      {"landscape.mp4", QSize(512, 288)},
      {"portrait.mp4", QSize(288, 512)},
      {"tiny.mp4", QSize(160, 90)},          // never enlarged
      {"rotated.mp4", QSize(288, 512)},      // shown as the container asks
      {"anamorphic.mkv", QSize(512, 384)},   // shown with its pixel aspect
      {"black_start.mp4", QSize(320, 240)},  // not the black opening
      {"overstated.mp4", QSize(320, 240)},   // length promises more than the data holds
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.video);
    const QString output = out(QString::fromLatin1(c.video) + QStringLiteral(".jpg"));
    const ToolRun run = runTool({media(c.video), output});
    EXPECT_TRUE(run.exitedNormally);
    EXPECT_EQ(run.exitCode, 0);
    // Success is silent: anything on stdout or stderr counts as a failure.
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    QImage image;
    ASSERT_TRUE(isCompleteJpeg(output, &image));
    EXPECT_EQ(image.size(), c.size);
    // In black_start.mp4 the first two of three seconds are black, so a frame from there would
    // have a mean near 0.
    EXPECT_GT(meanLuma(image), 40.0) << "a dark frame was picked";
  }
  // One JPEG for each of the seven videos and nothing else, so no working file stays behind.
  EXPECT_EQ(outEntries().size(), 7) << outEntries().join(QLatin1Char(' ')).toStdString();
}

TEST_F(ThumbnailToolTest, FailsWithExitCodeOneAndLeavesNoFile) {
  struct Case {
    const char *name;
    QStringList args;
  };
  const QString output = out(QStringLiteral("cover.jpg"));
  // The FIFO gets a folder of its own, because the output folder must stay empty for the check
  // after each run.
  const QTemporaryDir pipes;
  // Opening a FIFO for reading normally waits for a writer. A tool that got stuck there would be
  // killed by runTool and fail the exit check.
  const fixtures::Fifo fifo(pipes.filePath(QStringLiteral("pipe.mp4")));
  const Case cases[] = {
      {"no arguments", {}},
      {"one argument", {media("landscape.mp4")}},
      {"three arguments", {media("landscape.mp4"), output, out(QStringLiteral("other.jpg"))}},
      {"empty input", {QString(), output}},
      {"missing input", {media("missing.mp4"), output}},
      {"audio only", {media("audio.m4a"), output}},
      {"not a video", {media("text.mp4"), output}},
      {"truncated before its index", {media("truncated.mp4"), output}},
      {"index without frames", {media("index_only.mp4"), output}},
      {"output folder missing", {media("landscape.mp4"), out(QStringLiteral("absent/cover.jpg"))}},
      {"a FIFO as input", {fifo.path(), output}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = runTool(c.args);
    EXPECT_TRUE(run.exitedNormally);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    // This also covers the missing output folder: had the tool created "absent", it would be
    // listed here.
    EXPECT_TRUE(outEntries().isEmpty()) << outEntries().join(QLatin1Char(' ')).toStdString();
  }
}

TEST_F(ThumbnailToolTest, FailureKeepsAnOlderOutputAndSuccessReplacesIt) {
  const QString output = out(QStringLiteral("cover.jpg"));
  // Text that is no JPEG, so the check after the second run can only pass on a newly written file.
  ASSERT_TRUE(writeFile(output, "older cover"));

  EXPECT_EQ(runTool({media("audio.m4a"), output}).exitCode, 1);
  EXPECT_EQ(readFile(output), "older cover");

  EXPECT_EQ(runTool({media("tiny.mp4"), output}).exitCode, 0);
  QImage image;
  EXPECT_TRUE(isCompleteJpeg(output, &image));
  EXPECT_EQ(outEntries(), QStringList{QStringLiteral("cover.jpg")});
}

TEST_F(ThumbnailToolTest, PathsWithColonAndPercentAreLocalFiles) {
  // Names that a media library would read as a protocol or an escape.
  const QString folder = out(QStringLiteral("in:put%41%d"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString name = QStringLiteral("http:clip%25%s.mp4");
  // The names are valid local ones, but "%41" is also an escaped "A", "%d" a number pattern, and
  // "http:" a protocol prefix.
  ASSERT_TRUE(QFile::copy(media("tiny.mp4"), QDir(folder).filePath(name)));

  struct Case {
    const char *name;
    QString input;
    QString output;
    QString workingDir;
  };
  // An absolute path starts with the folder, so only the relative row puts "http:" and "file:" at
  // the very front of an argument.
  const Case cases[] = {
      {"absolute", QDir(folder).filePath(name), out(QStringLiteral("cover:%d%%.jpg")), QString()},
      {"relative", name, QStringLiteral("file:%20.jpg"), folder},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = runTool({c.input, c.output}, c.workingDir);
    EXPECT_EQ(run.exitCode, 0);
    // A relative output belongs to the child's working folder, not to that of the test.
    const QString written = c.workingDir.isEmpty() ? c.output : QDir(c.workingDir).filePath(c.output);
    QImage image;
    EXPECT_TRUE(isCompleteJpeg(written, &image));
    EXPECT_EQ(image.size(), QSize(160, 90));
  }
}

TEST_F(ThumbnailToolTest, CoverServiceMakesACoverWithTheBuiltTool) {
  ToolVideoThumbnailService service;
  // The service works asynchronously, and runTask keeps the event loop going until it has its
  // answer or throws.
  const std::optional<QString> cover =
      fixtures::runTask(service.generate(QStringLiteral("pack_1"), out_.path(), media("landscape.mp4")));
  // Must stop the test here, since the lines below read the path out of the optional.
  ASSERT_TRUE(cover.has_value());
  EXPECT_EQ(*cover, out(QStringLiteral("pack_covers/pack_1.jpg")));
  QImage image;
  ASSERT_TRUE(isCompleteJpeg(*cover, &image));
  EXPECT_EQ(image.size(), QSize(512, 288));
  EXPECT_EQ(QDir(out(QStringLiteral("pack_covers"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("pack_1.jpg")});
}

}  // namespace
