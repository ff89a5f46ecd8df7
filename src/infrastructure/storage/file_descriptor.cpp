/*
 * Wraps the open, read, write, flush and copy system calls, reporting errors as FileSystemError
 * with the path the caller gave. An opened file travels as a UniqueFd, which closes it when a
 * later step throws; the helpers take the raw number and leave ownership with the caller. Plain
 * reads and writes move the descriptor's file position, while the positioned pair leaves it alone.
 */
#include "infrastructure/storage/file_descriptor.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "infrastructure/storage/file_system_error.h"

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
  if (this != &other) {
    // Replacing drops the old descriptor together with its close error; call close(path) first
    // where that error matters.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

void UniqueFd::close(const QString &path) {
  if (fd_ < 0) return;
  const int rc = ::close(fd_);
  // Cleared before the throw, so the destructor cannot close a number the system may already have
  // given to another file. After EINTR Linux has released the descriptor, hence no retry.
  fd_ = -1;
  if (rc != 0 && errno != EINTR) throw FileSystemError(QStringLiteral("Cannot close file"), path, errno);
}

void requireRegularDescriptor(int fd, const QString &path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileSystemError(QStringLiteral("Cannot read file"), path, errno);
  if (!S_ISREG(st.st_mode)) throw FileSystemError(QStringLiteral("Not a regular file"), path, 0);
}

UniqueFd openRegularForReadingAt(int dirFd, const QByteArray &name, int flags, const QString &pathForErrors) {
  UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
  if (!fd.valid()) throw FileSystemError(QStringLiteral("Cannot open file for reading"), pathForErrors, errno);
  requireRegularDescriptor(fd.get(), pathForErrors);
  // Reads of a regular file ignore O_NONBLOCK; clear it all the same so the descriptor
  // behaves like any other.
  const int status = ::fcntl(fd.get(), F_GETFL);
  // F_SETFL replaces the status flags as a set, so the current ones are read first and only
  // O_NONBLOCK is taken out.
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    throw FileSystemError(QStringLiteral("Cannot read file"), pathForErrors, errno);
  }
  return fd;
}

UniqueFd openRegularForReading(const QString &path) {
  return openRegularForReadingAt(AT_FDCWD, QFile::encodeName(path), 0, path);
}

// One write may accept fewer bytes than asked: of 10 bytes with 4 accepted, the next round offers
// the remaining 6. A size of 0 writes nothing.
void writeAllTo(int fd, const char *data, std::int64_t size, const QString &path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError(QStringLiteral("Cannot write file"), path, errno);
    }
    data += n;
    size -= n;
  }
}

void writeAllAt(int fd, const char *data, std::int64_t size, std::int64_t offset, const QString &path) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(size), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError(QStringLiteral("Cannot write file"), path, errno);
    }
    data += n;
    size -= n;
    offset += n;
  }
}

// Returns after one successful read, which may be shorter than size, so a caller that wants the
// whole file loops until 0.
std::int64_t readSomeFrom(int fd, char *data, std::int64_t size, const QString &path) {
  for (;;) {
    const ssize_t n = ::read(fd, data, static_cast<size_t>(size));
    if (n >= 0) return n;
    if (errno != EINTR) throw FileSystemError(QStringLiteral("Cannot read file"), path, errno);
  }
}

std::int64_t preadSomeFrom(int fd, char *data, std::int64_t size, std::int64_t offset, const QString &path) {
  for (;;) {
    const ssize_t n = ::pread(fd, data, static_cast<size_t>(size), offset);
    if (n >= 0) return n;
    if (errno != EINTR) throw FileSystemError(QStringLiteral("Cannot read file"), path, errno);
  }
}

void syncDescriptor(int fd, const QString &path) {
  if (::fsync(fd) != 0) throw FileSystemError(QStringLiteral("Cannot flush"), path, errno);
}

void copyDescriptorBytes(int sourceFd, int targetFd, const QString &from, const QString &to, bool startWriteback) {
  constexpr std::int64_t kChunk = std::int64_t(64) << 20;
  bool inKernel = true;
  std::int64_t copied = 0;
  while (inKernel) {
    // Null offsets make the kernel advance both file positions, so each round continues where the
    // last one ended.
    const ssize_t n = ::copy_file_range(sourceFd, nullptr, targetFd, nullptr, size_t(kChunk), 0);
    if (n > 0) {
      // The range is counted from 0, so it matches the bytes just copied only when the target's
      // position was 0 at the start. This merely starts writeback; durability still needs
      // syncDescriptor.
      if (startWriteback) ::sync_file_range(targetFd, copied, n, SYNC_FILE_RANGE_WRITE);
      copied += n;
      continue;
    }
    // End of the source: inKernel stays true, which skips the buffer loop below.
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Nothing copied yet and the kernel cannot copy between these two: copy by hand.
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
      const std::int64_t n = readSomeFrom(sourceFd, buffer.data(), std::int64_t(buffer.size()), from);
      if (n == 0) break;
      writeAllTo(targetFd, buffer.data(), n, to);
    }
  }
}
