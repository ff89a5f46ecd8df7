#include "host_main.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringDecoder>

#include "termination_signal.h"

namespace {
constexpr qsizetype kMaxArgumentUnits = 32767;
constexpr std::chrono::milliseconds kFinishWritesBound{3000};
}

std::vector<std::string> collectEntryArguments(int argc, char **argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv; ++i) {
    const QByteArray raw(argv[i] ? argv[i] : "");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(raw);
    if (decoder.hasError()) {
      arguments.emplace_back();
      continue;
    }
    if (text.size() > kMaxArgumentUnits) {
      text.truncate(kMaxArgumentUnits);
      // A pair cut in half cannot be converted.
      if (text.back().isHighSurrogate()) {
        arguments.emplace_back();
        continue;
      }
    }
    arguments.push_back(text.toStdString());
  }
  return arguments;
}

int runHost(HostSettings settings, AppEntryPoint entry) {
  // SDL (the loop's audio, and mpv where it falls back to SDL audio) would otherwise
  // take SIGTERM for itself and swallow it; the host handles it below.
  qputenv("SDL_NO_SIGNAL_HANDLERS", "1");
  auto window = std::make_unique<HostWindow>(std::move(settings), std::move(entry));
  if (!window->open(QStringLiteral("Kolvane"), QPoint(10, 10), QSize(1280, 720))) {
    window.reset();
    return 1;
  }
  window->setQuitWhenClosed(true);
  // SIGTERM closes the window as its close button does: the library's work stops first.
  TerminationSignal termination;
  QObject::connect(&termination, &TerminationSignal::requested, window.get(), [w = window.get()] { w->close(); });
  QCoreApplication::exec();
  // Closing the window disposes the pages; their last saves finish before the exit.
  window.reset();
  if (!kolvaneAppFinishWrites(kFinishWritesBound)) qWarning() << "exit: library writes still pending";
  return 0;
}
