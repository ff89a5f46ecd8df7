#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include "infrastructure/media/loop_clip_cache.h"
#include "infrastructure/media/loop_cut.h"
#include "infrastructure/media/loop_frame_index.h"
#include "support/media_fixtures.h"
#include "support/run_task.h"

namespace {

QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString systemFfmpeg() { return QDir(QStringLiteral(KOLVANE_BIN_DIR)).filePath(QStringLiteral("media_tools/ffmpeg")); }

}  // namespace

TEST(LoopCutPlan, ArithmeticTable) {
  struct Case {
    int64_t start, a, b;
    int64_t origin, cut, startSample, endSample, leadIn, loopStartFrame, clipFrames;
    const char *ss, *t;
  };
  const Case cases[] = {
      // start before A: a lead-in from the start position; no room for pre-roll before 0
      {100, 2000, 4000, 100, 0, 4800, 192000, 1900, 91200, 187200, "0.000", "4.000"},
      // start inside [A, B): the clip begins at A with 250 ms of pre-roll
      {5000, 2000, 6000, 2000, 1750, 12000, 204000, 0, 0, 192000, "1.750", "4.250"},
      // start before 0 is clamped to 0
      {-40, 300, 900, 0, 0, 0, 43200, 300, 14400, 43200, "0.000", "0.900"},
      // pre-roll shorter than 250 ms when the origin is near 0
      {120, 120, 500, 120, 0, 5760, 24000, 0, 0, 18240, "0.000", "0.500"},
      // seconds keep three decimals for odd milliseconds
      {61001, 61001, 62345, 61001, 60751, 12000, 76512, 0, 0, 64512, "60.751", "1.594"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    const LoopRange range{c.a, c.b};
    const LoopCutPlan plan = LoopCutPlan::make(range, c.start);
    EXPECT_EQ(plan.origin, c.origin);
    EXPECT_EQ(plan.cut, c.cut);
    EXPECT_EQ(plan.startSample(), c.startSample);
    EXPECT_EQ(plan.endSample(), c.endSample);
    EXPECT_EQ(c.a - plan.origin, c.leadIn);
    EXPECT_EQ(plan.loopStartFrame(range), c.loopStartFrame);
    EXPECT_EQ(plan.clipFrames(), c.clipFrames);
    EXPECT_EQ(loopSeconds(plan.cut), QString::fromLatin1(c.ss));
    EXPECT_EQ(loopSeconds(plan.end - plan.cut), QString::fromLatin1(c.t));
  }
}

TEST(LoopCutArguments, BothFormsOfTheCommandLine) {
  // A comma locale must not leak into the seconds.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const LoopCutPlan plan = LoopCutPlan::make({2000, 3500}, 5000);
  const LoopCutFiles files = LoopCutFiles::in(QStringLiteral("/tmp/kolvane-loop-x|y'z"));
  const QString source = QStringLiteral("/videos/a b.mp4");
  const QStringList head{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                         QStringLiteral("error"), QStringLiteral("-ss"), QStringLiteral("1.750"), QStringLiteral("-t"),
                         QStringLiteral("1.750"), QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
                         QStringLiteral("-format_whitelist"),
                         QStringLiteral("mov,matroska,avi,asf,flv,mpegts,mpeg,ogg,rm,mxf,dv"), QStringLiteral("-i"),
                         source, QStringLiteral("-map"),
                         QStringLiteral("0:v:0"), QStringLiteral("-an"), QStringLiteral("-vf"),
                         QStringLiteral("scale=w=min(1280\\,iw):h=min(1280\\,ih):force_original_aspect_ratio=decrease:"
                                        "force_divisible_by=2"),
                         QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-threads:v"), QStringLiteral("2"),
                         QStringLiteral("-q:v"), QStringLiteral("4"), QStringLiteral("-fps_mode"),
                         QStringLiteral("passthrough"), QStringLiteral("-enc_time_base"), QStringLiteral("1:1000")};
  const QStringList tail{QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-vn"), QStringLiteral("-af"),
                         QStringLiteral("aresample=48000:async=1:first_pts=0,atrim=start_sample=12000:end_sample=84000"),
                         QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                         QStringLiteral("-f"), QStringLiteral("s16le"), files.pcm};

  const QStringList withStats = loopCutArguments(plan, source, files, true);
  const QStringList stats{QStringLiteral("-stats_mux_pre"), files.frameStats, QStringLiteral("-stats_mux_pre_fmt"),
                          QStringLiteral("{t} {size}"), QStringLiteral("-fs"), QStringLiteral("50331648"),
                          QStringLiteral("-f"), QStringLiteral("mjpeg"), files.mjpeg};
  EXPECT_EQ(withStats.size(), 50);
  EXPECT_EQ(withStats, head + stats + tail);

  const QStringList withTee = loopCutArguments(plan, source, files, false);
  const QStringList tee{QStringLiteral("-f"), QStringLiteral("tee"),
                        QStringLiteral("[f=mjpeg]/tmp/kolvane-loop-x\\|y\\'z/frames.mjpg|"
                                       "[f=framecrc]/tmp/kolvane-loop-x\\|y\\'z/frames.crc")};
  EXPECT_EQ(withTee, head + tee + tail);
  QLocale::setDefault(previous);
}

TEST(LoopCutArguments, FrameCrcBecomesFrameStats) {
  const QString crc = QStringLiteral(
      "#software: Lavf59.27.100\n#tb 0: 1/90000\n#media_type 0: video\n"
      "0,       1530,       1530,     3000,    10373, 0x10310304, S=1,        8\n"
      "0,       4500,       4500,     3000,      204, 0x63de39f7\n");
  EXPECT_EQ(frameStatsFromFrameCrc(crc), QStringLiteral("0.017000 10373\n0.050000 204\n"));
  // Without a time base, or with a line it cannot read, the index refuses the result.
  EXPECT_THROW(LoopFrameIndex::parse(frameStatsFromFrameCrc(QStringLiteral("0, 1, 1, 1, 5, 0x0\n")), 5, 0),
               LoopFrameIndex::FormatError);
  EXPECT_THROW(LoopFrameIndex::parse(frameStatsFromFrameCrc(QStringLiteral("#tb 0: 1/1000\n0, 1, x\n")), 5, 0),
               LoopFrameIndex::FormatError);
}

// The help text is asked for once per program file; a replaced program is asked again.
TEST(LoopCut, AsksEachFfmpegForItsFormOnce) {
  QTemporaryDir dir;
  const QString program = dir.filePath(QStringLiteral("ffmpeg"));
  const QString log = dir.filePath(QStringLiteral("asked"));
  const auto writeProgram = [&](const QString &help) {
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("#!/bin/sh\necho asked >> '%1'\necho '%2'\n").arg(log, help).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  };
  const auto asked = [&] { return QString::fromUtf8(readFile(log)).count(QStringLiteral("asked")); };
  const std::chrono::milliseconds killAfter(10000);

  writeProgram(QStringLiteral("-stats_mux_pre <file> write pre-muxing stats"));
  learnTranscoderForm(program, killAfter);
  QCoro::Task<bool> first = transcoderHasMuxStats(program, killAfter);
  QCoro::Task<bool> second = transcoderHasMuxStats(program, killAfter);
  EXPECT_TRUE(fixtures::runTask(std::move(first)));
  EXPECT_TRUE(fixtures::runTask(std::move(second)));
  EXPECT_TRUE(fixtures::runTask(transcoderHasMuxStats(program, killAfter)));
  EXPECT_EQ(asked(), 1);

  writeProgram(QStringLiteral("an older ffmpeg without mux statistics"));
  EXPECT_FALSE(fixtures::runTask(transcoderHasMuxStats(program, killAfter)));
  EXPECT_EQ(asked(), 2);
}

TEST(LoopCutStretches, SplitTable) {
  struct Case {
    const char *name;
    int64_t start, a, b;
    int count;
    std::vector<LoopCutStretch> expected;
  };
  const Case cases[] = {
      {"short clips are one run", 5000, 5000, 9000, 4, {{4750, 9000, INT64_MIN, 9001}}},
      {"one run asked for", 5000, 5000, 35000, 1, {{4750, 35000, INT64_MIN, 35001}}},
      {"each stretch reads a pre-roll before its part and a little past it",
       5000,
       5000,
       35000,
       3,
       {{4750, 15083, INT64_MIN, 14833}, {14583, 25166, 14833, 24916}, {24666, 35000, 24916, 35001}}},
      {"no more stretches than three seconds each", 0, 0, 7000, 4, {{0, 3750, INT64_MIN, 3500}, {3250, 7000, 3500, 7001}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loopCutStretches(LoopCutPlan::make({c.a, c.b}, c.start), c.count), c.expected);
  }
}

// A kept clip serves any loop of its file and B that starts inside it; one still being cut
// is waited for only when it cuts at most as much again as the loop wanted needs.
TEST(LoopClipKey, WhichClipsServeAndWhichRunningCutsAreWorthTheWait) {
  struct Case {
    const char *name;
    int64_t origin, end;  // of the clip there is
    int64_t wantedOrigin, wantedEnd;
    bool serves, worthWaiting;
  };
  const Case cases[] = {
      {"the same clip", 10000, 14000, 10000, 14000, true, true},
      {"a lead-in as long as the loop", 6000, 14000, 10000, 14000, true, true},
      {"a lead-in longer than the loop", 0, 14000, 10000, 14000, true, false},
      {"begins after the wanted start", 11000, 14000, 10000, 14000, false, false},
      {"another B", 10000, 15000, 10000, 14000, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const LoopClipKey there{QStringLiteral("/v.mp4"), 100, 7, c.origin, c.end};
    const LoopClipKey wanted{QStringLiteral("/v.mp4"), 100, 7, c.wantedOrigin, c.wantedEnd};
    EXPECT_EQ(there.serves(wanted), c.serves);
    EXPECT_EQ(there.worthWaitingFor(wanted), c.worthWaiting);
  }
}

// A clip cut in stretches side by side is the clip of one run: the same frames at the same
// times, byte for byte, at every join, and the same sound; in containers whose clocks start
// elsewhere than 0 and count in other units.
TEST(LoopCutStretches, JoinedStretchesAreTheClipOfOneRun) {
  struct Case {
    const char *file;
    int fps;
    int keyEvery;  // frames
    int64_t a, b;
    int count;
    bool joins;
  };
  const Case cases[] = {
      {"clip.mp4", 30, 30, 1300, 13300, 4, true},
      {"clip.mkv", 24, 24, 2017, 11017, 3, true},
      {"clip.mov", 25, 250, 1000, 10999, 3, true},
      // A transport stream is seeked by bytes: ffmpeg lands on a key frame after the pre-roll,
      // a stretch would start late, so the join is refused.
      {"clip.ts", 25, 25, 1000, 10999, 3, false},
  };
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const bool muxStats = fixtures::runTask(transcoderHasMuxStats(systemFfmpeg(), std::chrono::milliseconds(10000)));
  const auto statsOf = [muxStats](const LoopCutFiles &files) {
    return muxStats ? QString::fromUtf8(readFile(files.frameStats))
                    : frameStatsFromFrameCrc(QString::fromUtf8(readFile(files.frameCrc)));
  };
  const auto cut = [](const QStringList &args) {
    auto run = TranscoderRun::start(systemFfmpeg(), args, std::chrono::milliseconds(60000));
    fixtures::runTask(awaitRun(run));
    return run->succeeded();
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const QString source = work.filePath(QString::fromLatin1(c.file));
    ASSERT_TRUE(fixtures::runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=160x120:rate=%1:duration=14").arg(c.fps), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=14"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-g"), QString::number(c.keyEvery), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), source}));
    const LoopCutPlan plan = LoopCutPlan::make({c.a, c.b}, c.a);

    const QString whole = work.filePath(QStringLiteral("whole%1").arg(n));
    ASSERT_TRUE(QDir().mkpath(whole));
    const LoopCutFiles one = LoopCutFiles::in(whole);
    ASSERT_TRUE(cut(loopCutArguments(plan, source, one, muxStats)));

    const std::vector<LoopCutStretch> stretches = loopCutStretches(plan, c.count);
    ASSERT_EQ(int(stretches.size()), c.count);
    std::vector<LoopCutFrames> parts;
    for (size_t k = 0; k < stretches.size(); ++k) {
      const QString folder = work.filePath(QStringLiteral("stretch%1-%2").arg(n).arg(k));
      ASSERT_TRUE(QDir().mkpath(folder));
      const LoopCutFiles files = LoopCutFiles::in(folder);
      ASSERT_TRUE(cut(loopStretchArguments(stretches[k], source, files, muxStats, {})));
      parts.push_back({statsOf(files), readFile(files.mjpeg)});
    }
    const QString pcm = work.filePath(QStringLiteral("audio%1.pcm").arg(n++));
    ASSERT_TRUE(cut(loopAudioArguments(plan, source, pcm)));
    EXPECT_EQ(readFile(pcm), readFile(one.pcm));

    if (!c.joins) {
      EXPECT_THROW(joinLoopStretches(plan, stretches, parts), LoopFrameIndex::FormatError);
      continue;
    }
    LoopCutFrames joined;
    ASSERT_NO_THROW(joined = joinLoopStretches(plan, stretches, parts));
    const QByteArray oneMjpeg = readFile(one.mjpeg);
    const LoopFrameIndex expected = LoopFrameIndex::parse(statsOf(one), oneMjpeg.size(), plan.preRollMs());
    const LoopFrameIndex actual = LoopFrameIndex::parse(joined.frameStats, joined.mjpeg.size(), plan.preRollMs());
    // Every frame shown before B; past it a run may keep one frame more or less.
    const int shown = expected.frameAt(plan.lengthMs() - 1) + 1;
    ASSERT_GE(actual.frameCount(), shown);
    ASSERT_LE(actual.frameCount(), shown + 1);
    EXPECT_GE(shown, (plan.end - plan.cut) * c.fps / 1000);
    for (int k = 0; k < shown; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(actual.times()[k], expected.times()[k]);
      ASSERT_EQ(actual.offsets()[k + 1], expected.offsets()[k + 1]);
    }
    EXPECT_EQ(joined.mjpeg.left(actual.offsets()[shown]), oneMjpeg.left(expected.offsets()[shown]));
  }
}

// Real cuts of generated videos with this machine's ffmpeg, in whichever form it takes.
TEST(LoopCut, RealCutsMatchTheirIndexAndLength) {
  struct Case {
    int64_t start, a, b;
    int width, height;
    int expectWidth, expectHeight;
  };
  const Case cases[] = {
      {100, 2000, 3000, 320, 240, 320, 240},    // lead-in, no pre-roll
      {3000, 2000, 3500, 320, 240, 320, 240},   // starts at A with pre-roll
      {500, 500, 1500, 1920, 1080, 1280, 720},  // scaled to fit 1280
  };
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString small = work.filePath(QStringLiteral("small.mp4"));
  const QString large = work.filePath(QStringLiteral("large.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(small, 4.0, 320, 240, 30));
  ASSERT_TRUE(fixtures::makeVideo(large, 2.0, 1920, 1080, 30));
  const bool muxStats = fixtures::runTask(transcoderHasMuxStats(systemFfmpeg(), std::chrono::milliseconds(10000)));

  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    const QString folder = work.filePath(QStringLiteral("cut%1").arg(n++));
    ASSERT_TRUE(QDir().mkpath(folder));
    const LoopRange range{c.a, c.b};
    const LoopCutPlan plan = LoopCutPlan::make(range, c.start);
    const LoopCutFiles files = LoopCutFiles::in(folder);
    const QString source = c.width == 320 ? small : large;
    auto run = TranscoderRun::start(systemFfmpeg(), loopCutArguments(plan, source, files, muxStats),
                                    std::chrono::milliseconds(10000));
    fixtures::runTask(awaitRun(run));
    ASSERT_TRUE(run->succeeded());

    EXPECT_EQ(QFileInfo(files.pcm).size(), plan.lengthMs() * 192);

    const QByteArray mjpeg = readFile(files.mjpeg);
    const QString stats = muxStats ? QString::fromUtf8(readFile(files.frameStats))
                                   : frameStatsFromFrameCrc(QString::fromUtf8(readFile(files.frameCrc)));
    const LoopFrameIndex index = LoopFrameIndex::parse(stats, mjpeg.size(), plan.preRollMs());
    // Frame k of the cut is source frame first + k, shown at its own time.
    const int64_t first = (plan.cut * 30 + 999) / 1000;
    ASSERT_GE(index.frameCount(), (plan.end - plan.cut) * 30 / 1000);
    for (int k = 0; k < index.frameCount(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(index.times()[k], std::llround((first + k) * 1000.0 / 30.0) - plan.origin);
      const QByteArray jpeg = mjpeg.mid(index.offsets()[k], index.offsets()[k + 1] - index.offsets()[k]);
      ASSERT_TRUE(jpeg.startsWith("\xFF\xD8") && jpeg.endsWith("\xFF\xD9"));
      if (k == 0 || k + 1 == index.frameCount()) {
        const QImage image = QImage::fromData(jpeg, "JPEG");
        EXPECT_EQ(image.size(), QSize(c.expectWidth, c.expectHeight));
      }
    }
    EXPECT_GE(index.times().back(), plan.lengthMs() - 250);
  }
}

namespace {

// Measures a sample of a 1080p video at the qualities in one run, and cuts it at each: the
// measured bytes are the cut's, the picture its size.
void expectMeasureMatchesCuts(const std::vector<LoopCutQuality> &qualities) {
  QTemporaryDir work;
  const QString large = work.filePath(QStringLiteral("large.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(large, 2.0, 1920, 1080, 30));
  const bool muxStats = fixtures::runTask(transcoderHasMuxStats(systemFfmpeg(), std::chrono::milliseconds(10000)));
  const LoopCutPlan sample = LoopCutPlan::make({600, 1400}, 600);
  const QString measured = work.filePath(QStringLiteral("measure"));
  ASSERT_TRUE(QDir().mkpath(measured));
  auto measure = TranscoderRun::start(systemFfmpeg(), loopMeasureArguments(sample, large, qualities, measured),
                                      std::chrono::milliseconds(60000));
  fixtures::runTask(awaitRun(measure));
  ASSERT_TRUE(measure->succeeded());
  for (size_t i = 0; i < qualities.size(); ++i) {
    SCOPED_TRACE(i);
    const QString folder = work.filePath(QStringLiteral("cut%1").arg(i));
    ASSERT_TRUE(QDir().mkpath(folder));
    const LoopCutFiles files = LoopCutFiles::in(folder);
    auto cut = TranscoderRun::start(systemFfmpeg(), loopCutArguments(sample, large, files, muxStats, qualities[i]),
                                    std::chrono::milliseconds(60000));
    fixtures::runTask(awaitRun(cut));
    ASSERT_TRUE(cut->succeeded());
    const QByteArray mjpeg = readFile(loopMeasureFile(measured, int(i)));
    EXPECT_EQ(mjpeg.size(), QFileInfo(files.mjpeg).size());
    const QByteArray first = mjpeg.left(mjpeg.indexOf("\xFF\xD9") + 2);
    const int side = qualities[i].maxSide;
    EXPECT_EQ(QImage::fromData(first, "JPEG").size(), QSize(side, side * 9 / 16));
  }
}

}  // namespace

// The one run that measures a sample at several qualities gives each the bytes a cut at
// that quality gives, so the quality chosen from it is the one that fits.
TEST(LoopCut, MeasureRunPredictsTheCutAtEachQuality) { expectMeasureMatchesCuts({{1280, 4}, {640, 20}, {960, 12}}); }

// Also when several qualities share a size (scaled once, then split), as the cut's rungs do.
TEST(LoopCut, MeasureRunPredictsEveryRung) { expectMeasureMatchesCuts(loopCutRungs()); }

// A cut reads every video container and refuses files that would make ffmpeg read
// other files, also when they are named like a video.
TEST(LoopCut, CutsVideoContainersOnly) {
  QTemporaryDir work;
  const fixtures::ContainerSamples samples = fixtures::makeContainerSamples(work.path());
  ASSERT_EQ(samples.accepted.size(), 7);
  ASSERT_EQ(samples.refused.size(), 3);
  const bool muxStats = fixtures::runTask(transcoderHasMuxStats(systemFfmpeg(), std::chrono::milliseconds(10000)));
  // Not from 0: ffmpeg 5.1 reads nothing from an FLV after "-ss 0".
  const LoopCutPlan plan = LoopCutPlan::make({400, 900}, 400);
  int n = 0;
  for (const QString &source : samples.accepted + samples.refused) {
    SCOPED_TRACE(source.toStdString());
    const QString folder = work.filePath(QStringLiteral("cut%1").arg(n++));
    ASSERT_TRUE(QDir().mkpath(folder));
    const LoopCutFiles files = LoopCutFiles::in(folder);
    auto run = TranscoderRun::start(systemFfmpeg(), loopCutArguments(plan, source, files, muxStats),
                                    std::chrono::milliseconds(10000));
    fixtures::runTask(awaitRun(run));
    const bool accepted = samples.accepted.contains(source);
    EXPECT_EQ(run->succeeded(), accepted);
    EXPECT_EQ(QFileInfo(files.mjpeg).size() > 0, accepted);
  }
}
