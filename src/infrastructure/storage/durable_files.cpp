#include "infrastructure/storage/durable_files.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "infrastructure/storage/file_system_error.h"

namespace {

// Closes the descriptor on every path out of a step.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close error, which can carry a deferred write error.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

QByteArray native(const QString &path) { return QFile::encodeName(path); }

void writeAll(int fd, const char *data, qint64 size, const QString &path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError(QStringLiteral("Cannot write file"), path, errno);
    }
    data += n;
    size -= n;
  }
}

void syncAndClose(Fd &fd, const QString &path) {
  if (::fsync(fd.get()) != 0) {
    throw FileSystemError(QStringLiteral("Cannot flush file"), path, errno);
  }
  if (fd.close() != 0) {
    throw FileSystemError(QStringLiteral("Cannot close file"), path, errno);
  }
}

}  // namespace

bool isRegularFile(const QString &path) {
  if (path.isEmpty()) return false;
  struct stat st {};
  return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void ensureFolder(const QString &path) {
  if (QFileInfo(path).isDir()) return;
  if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
    throw FileSystemError(QStringLiteral("Cannot create folder"), path, errno);
  }
}

void writeFileSynced(const QString &path, const QByteArray &data) {
  Fd fd(::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    throw FileSystemError(QStringLiteral("Cannot open file for writing"), path, errno);
  }
  writeAll(fd.get(), data.constData(), data.size(), path);
  syncAndClose(fd, path);
}

void copyFileContents(const QString &from, const QString &to, bool sync) {
  Fd in(::open(native(from).constData(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    throw FileSystemError(QStringLiteral("Cannot open file for reading"), from, errno);
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    throw FileSystemError(QStringLiteral("Cannot read file"), from, errno);
  }
  if (!S_ISREG(st.st_mode)) {
    throw FileSystemError(QStringLiteral("Not a regular file"), from, 0);
  }
  Fd out(::open(native(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.get() < 0) {
    throw FileSystemError(QStringLiteral("Cannot open file for writing"), to, errno);
  }
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // The kernel copies without a round trip through user space where it can.
  // With `sync`, writeback of each chunk starts while the next one is copied, so the
  // final fsync has little left to wait for.
  constexpr qint64 kChunk = qint64(64) << 20;
  bool inKernel = true;
  qint64 copied = 0;
  while (inKernel) {
    ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, size_t(kChunk), 0);
    if (n > 0) {
      if (sync) ::sync_file_range(out.get(), copied, n, SYNC_FILE_RANGE_WRITE);
      copied += n;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                        errno == EPERM)) {
      inKernel = false;
      break;
    }
    throw FileSystemError(QStringLiteral("Cannot copy file"), to, errno);
  }
  if (!inKernel) {
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
      ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileSystemError(QStringLiteral("Cannot read file"), from, errno);
      }
      if (n == 0) break;
      writeAll(out.get(), buffer.data(), n, to);
    }
  }
  if (sync) {
    syncAndClose(out, to);
  } else if (out.close() != 0) {
    throw FileSystemError(QStringLiteral("Cannot close file"), to, errno);
  }
}

void renameReplacing(const QString &from, const QString &to) {
  if (::rename(native(from).constData(), native(to).constData()) != 0) {
    throw FileSystemError(QStringLiteral("Cannot rename file to ") + to, from, errno);
  }
}

void syncFolder(const QString &folder) {
  Fd fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw FileSystemError(QStringLiteral("Cannot open folder"), folder, errno);
  }
  if (::fsync(fd.get()) != 0) {
    throw FileSystemError(QStringLiteral("Cannot flush folder"), folder, errno);
  }
}

void copyFileDurably(const QString &from, const QString &to) {
  const QString partial = to + QStringLiteral(".partial");
  try {
    copyFileContents(from, partial, true);
    renameReplacing(partial, to);
  } catch (...) {
    removeFileQuietly(partial);
    throw;
  }
  syncFolder(QFileInfo(to).absolutePath());
}

bool removeFileQuietly(const QString &path) {
  if (path.isEmpty()) return true;
  return ::unlink(native(path).constData()) == 0 || errno == ENOENT;
}

QByteArray readFileBytes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileSystemError(QStringLiteral("Cannot open file for reading"), path, errno);
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw FileSystemError(QStringLiteral("Cannot read file"), path, errno);
  }
  return bytes;
}
