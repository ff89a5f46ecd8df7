#pragma once
// For crash tests: a helper program of the test is killed at a chosen moment and what it
// confirmed before it died is read back.
#include <optional>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

namespace fixtures {

// Starts `program`, kills it (SIGKILL) after `ms` and sets `lastNumber` to the last number
// it printed on a line of its own (none when it printed none). Fails when the program did
// not start or ended by itself. Call it inside ASSERT_NO_FATAL_FAILURE.
inline void runAndKill(const QString &program, const QStringList &args, unsigned long ms,
                       std::optional<int> *lastNumber) {
  lastNumber->reset();
  QProcess writer;
  writer.start(program, args);
  ASSERT_TRUE(writer.waitForStarted());
  QThread::msleep(ms);
  writer.kill();
  ASSERT_TRUE(writer.waitForFinished());
  ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();
  for (const QByteArray &line : writer.readAllStandardOutput().split('\n')) {
    if (!line.isEmpty()) *lastNumber = line.toInt();
  }
}

}  // namespace fixtures
