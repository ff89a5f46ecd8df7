#include <csignal>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include "infrastructure/media/process_release.h"
#include "support/run_task.h"

// Letting go of a running child kills it; it is reaped and its QProcess deleted while
// the event loop runs. A QProcess whose child has ended goes too.
TEST(OwnedProcess, ReleaseKillsAndReapsTheChildAndDeletesTheProcess) {
  for (const bool running : {true, false}) {
    OwnedProcess process = makeOwnedProcess();
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), running ? QStringLiteral("exec sleep 30")
                                                                             : QStringLiteral("exit 0")});
    ASSERT_TRUE(process->waitForStarted(5000));
    if (!running) {
      ASSERT_TRUE(process->waitForFinished(5000));
    }
    const pid_t pid = static_cast<pid_t>(process->processId());
    QPointer<QProcess> watched = process.get();
    process.reset();
    // Deletions posted outside a running event loop wait for an explicit flush here.
    EXPECT_TRUE(fixtures::waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return watched.isNull();
    })) << "running: " << running;
    if (running) {
      EXPECT_NE(::kill(pid, 0), 0) << "the child still runs";
    }
  }
}
