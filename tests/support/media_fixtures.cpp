#include "support/media_fixtures.h"

#include <QProcess>

namespace fixtures {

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
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeVideo(const QString &path, double seconds, int width, int height, int fps, bool withAudio) {
  const QString dur = QString::number(seconds, 'f', 3);
  QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(fps).arg(dur)};
  if (withAudio) {
    args += {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(dur)};
  }
  args += {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
  if (withAudio) {
    args += {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")};
  }
  args += path;
  return runFfmpeg(args);
}

bool makeAudioOnly(const QString &path, double seconds) {
  return runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds, 0, 'f', 3),
                    QStringLiteral("-c:a"), QStringLiteral("aac"), path});
}

}  // namespace fixtures
