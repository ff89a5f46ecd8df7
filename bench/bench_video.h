#pragma once
// The benchmarks' reference video, generated with the system ffmpeg.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench_video {

// Writes a 1920x1080 30 fps H.264/AAC MP4 of testsrc2 frames and a sine tone lasting
// `seconds`; true when ffmpeg succeeded.
inline bool make1080p30(const QString &path, int seconds) {
  const QString d = QString::number(seconds);
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + d,
           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", "libx264", "-preset",
           "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
  return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace bench_video
