#pragma once
// Runs the current test again in a child of this program inside a private mount namespace,
// so that it can meet a real full or read-only volume. `mount` is a shell command run there
// first, with "$0" a fresh empty folder; the child finds that folder in the environment
// variable `variable` (empty in the parent). The parent passes on the child's result, and
// skips the test when this machine allows no private mount.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace fixtures {

inline void rerunWithPrivateMount(const char *variable, const QString &mount) {
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QString::fromLatin1(test->test_suite_name()) + "." + QString::fromLatin1(test->name());
  QTemporaryDir mountPoint;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(variable), mountPoint.path());
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // "mounted" first tells a refused mount from a failing test.
  const QString script = mount + QStringLiteral(" 2>&1 || exit 0; echo mounted; exec \"$1\" --gtest_filter=\"$2\"");
  child.start(QStringLiteral("unshare"),
              {"-rm", "sh", "-c", script, mountPoint.path(), QCoreApplication::applicationFilePath(), filter});
  if (!child.waitForStarted()) GTEST_SKIP() << "unshare cannot run here, so no private mount can be made";
  ASSERT_TRUE(child.waitForFinished(300000));
  const QByteArray output = child.readAll();
  if (!output.startsWith("mounted")) {
    GTEST_SKIP() << "this machine allows no private mount: " << output.toStdString();
  }
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

}  // namespace fixtures
