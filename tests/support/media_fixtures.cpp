/*
 * Builds test media by handing command lines to the system ffmpeg and reads back which way round a
 * picture lies. The makers of single files assemble arguments, pass them to runFfmpeg and return
 * its verdict, so one place decides about time-outs and exit codes. Nothing is kept between calls;
 * the files on disk are the only result. A corner video, a turned copy of it and whiteCorner form
 * a chain: the box is drawn, the turn is marked, and the corner found in the shown picture tells
 * the turn.
 */
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace fixtures {

// Blocks the caller for up to two minutes. A missing ffmpeg also ends in false, because
// waitForFinished fails when the process never started.
bool runFfmpeg(const QStringList &args) {
  QProcess p;
  QStringList all{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error")};
  all += args;
  p.start(QStringLiteral("ffmpeg"), all);
  if (!p.waitForFinished(120000)) {
    p.kill();
    return false;
  }
  // The exit code means something only after a normal exit, so a crash is ruled out first.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeVideo(const QString &path, double seconds, int width, int height, int fps, bool withAudio) {
  const QString dur = QString::number(seconds, 'f', 3);
  // ffmpeg applies options to the next file named, so both inputs must come before the codec
  // options, and the output path last.
  QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(fps).arg(dur)};
  if (withAudio) {
    args += {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(dur)};
  }
  args += {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
  if (withAudio) {
    // Ends the file with the shorter of the two streams.
    args += {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")};
  }
  args += path;
  return runFfmpeg(args);
}

bool makeCornerVideo(const QString &path, double seconds) {
  const QString dur = QString::number(seconds, 'f', 3);
  return runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("color=c=black:s=640x360:r=30:d=%1").arg(dur), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(dur),
                    QStringLiteral("-vf"), QStringLiteral("drawbox=x=0:y=0:w=160:h=90:color=white:t=fill"),
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                    QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                    QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), path});
}

int whiteCorner(const QImage &picture) {
  if (picture.isNull()) return -1;
  const int w = picture.width(), h = picture.height();
  // An eighth in from the edges is the middle of the box, which covers a quarter of each side:
  // 640x360 samples (80, 45) in a box of 160x90. Turned to 360x640 it samples (45, 80), again the
  // middle.
  const int x = w / 8, y = h / 8;
  // Clockwise order, so each clockwise quarter turn of the picture raises the result by one, from
  // 3 back to 0.
  const QPoint samples[] = {{x, y}, {w - 1 - x, y}, {w - 1 - x, h - 1 - y}, {x, h - 1 - y}};
  int corner = -1;
  for (int i = 0; i < 4; ++i) {
    // Half grey as the limit leaves room for shades shifted by encoding or scaling.
    if (qGray(picture.pixel(samples[i])) < 128) continue;
    if (corner >= 0) return -1;
    corner = i;
  }
  return corner;
}

bool makeTurnedCopy(const QString &source, const QString &target, int degrees) {
  // This ffmpeg writes its "rotate" tag as a counter-clockwise turn.
  const int clockwise = ((degrees % 360) + 360) % 360;
  // The streams are copied, not encoded again; only the tag differs. For 90 degrees the tag is
  // 270; for -90, clockwise is 270 and the tag 90; for 0 the last remainder turns 360 into 0.
  return runFfmpeg({QStringLiteral("-i"), source, QStringLiteral("-c"), QStringLiteral("copy"),
                    QStringLiteral("-metadata:s:v"), QStringLiteral("rotate=%1").arg((360 - clockwise) % 360),
                    target});
}

bool makeAudioOnly(const QString &path, double seconds) {
  return runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds, 0, 'f', 3),
                    QStringLiteral("-c:a"), QStringLiteral("aac"), path});
}

}  // namespace fixtures

namespace fixtures {

// The folder must exist already, since nothing here creates it.
ContainerSamples makeContainerSamples(const QString &folder) {
  const QDir dir(folder);
  const QStringList source{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc2=size=160x120:rate=10:duration=2"), QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:sample_rate=44100:duration=2"),
                           // Key frames close together, so a cut can start anywhere.
                           QStringLiteral("-g"), QStringLiteral("5")};
  const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                         QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
  struct Kind {
    const char *name;
    QStringList codecs;
  };
  // The file extension picks the container, as no output format is given.
  const Kind kinds[] = {
      {"clip.mp4", h264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}},
      {"clip.mkv", h264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}},
      {"clip.webm",
       {QStringLiteral("-c:v"), QStringLiteral("libvpx"), QStringLiteral("-deadline"), QStringLiteral("realtime"),
        QStringLiteral("-c:a"), QStringLiteral("libvorbis")}},
      {"clip.avi", {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}},
      {"clip.wmv", {QStringLiteral("-c:v"), QStringLiteral("wmv2"), QStringLiteral("-c:a"), QStringLiteral("wmav2")}},
      {"clip.flv", {QStringLiteral("-c:v"), QStringLiteral("flv"), QStringLiteral("-c:a"), QStringLiteral("aac")}},
      {"clip.ts", h264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}},
  };
  ContainerSamples samples;
  for (const Kind &kind : kinds) {
    const QString path = dir.filePath(QString::fromLatin1(kind.name));
    // A kind that ffmpeg cannot make is left out without an error, so callers needing all of them
    // must check the list's length.
    if (runFfmpeg(source + kind.codecs + QStringList{path})) samples.accepted << path;
  }

  // The playlists list a real local segment, the concat script a real local video:
  // followed, each would play.
  const auto write = [&](const char *name, const QByteArray &text) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) samples.refused << file.fileName();
  };
  // The segment name is relative, so the playlists must lie in the same folder as clip.ts, as the
  // concat script must with clip.mp4.
  const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nclip.ts\n"
                              "#EXT-X-ENDLIST\n";
  write("disguised.mp4", playlist);
  write("stream.m3u8", playlist);
  write("joined.mp4", "ffconcat version 1.0\nfile 'clip.mp4'\nfile 'clip.mp4'\n");
  return samples;
}

}  // namespace fixtures
