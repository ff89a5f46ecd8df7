#pragma once
// The benchmarks' real window: an Xvfb display started here when none is set, and the
// xcb platform. Call before the QApplication is made; the display lives with `xvfb`.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

namespace bench_display {

inline void useRealWindow(QProcess &xvfb, int firstDisplay) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    int display = firstDisplay;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) ++display;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1300x740x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); ++i) QThread::msleep(50);
    qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toLatin1());
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
}

}  // namespace bench_display
