#pragma once
// Whole-file reads and writes for tests that look at or plant files on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace fixtures {

// The bytes of the file, or "<missing>" when it cannot be opened.
inline QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes the bytes over the file, making its folder first.
inline void writeRaw(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A FIFO at the path while this lives. At the end, whatever still waits in an open of it
// for reading is let go, so a test of code that wrongly opens it cannot hang the run.
class Fifo {
 public:
  explicit Fifo(QString path) : path_(std::move(path)) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    EXPECT_EQ(::mkfifo(QFile::encodeName(path_).constData(), 0644), 0);
  }
  Fifo(const Fifo &) = delete;
  Fifo &operator=(const Fifo &) = delete;
  ~Fifo() {
    const int writer = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    ::unlink(QFile::encodeName(path_).constData());
  }
  const QString &path() const { return path_; }

 private:
  QString path_;
};

}  // namespace fixtures
