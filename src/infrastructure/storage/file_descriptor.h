#pragma once
// Descriptor-level file steps shared by the durable writes and the link-safe tree walks.
// Every call blocks: run them on a worker. Failures throw FileSystemError naming the step
// and the path.
#include <cstdint>

#include <QString>

// Owns a descriptor and closes it on every path out of a step.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept;
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; the close error (a deferred write error) is thrown for `path`.
  void close(const QString &path);

 private:
  int fd_ = -1;
};

// Opens a file for reading and refuses ("Not a regular file") anything but a regular file.
// The open itself never blocks: a FIFO or a device is seen for what it is before a read
// could wait on it. `dirFd` and `flags` give openat(2) and extra open flags (O_NOFOLLOW).
UniqueFd openRegularForReading(const QString &path);
UniqueFd openRegularForReadingAt(int dirFd, const QByteArray &name, int flags, const QString &pathForErrors);
// fstat(2) of an open descriptor must show a regular file, else "Not a regular file".
void requireRegularDescriptor(int fd, const QString &path);

void writeAllTo(int fd, const char *data, std::int64_t size, const QString &path);
// pwrite(2) of all bytes at the offset.
void writeAllAt(int fd, const char *data, std::int64_t size, std::int64_t offset, const QString &path);
// read(2) that retries on EINTR; 0 at the end of the file.
std::int64_t readSomeFrom(int fd, char *data, std::int64_t size, const QString &path);
std::int64_t preadSomeFrom(int fd, char *data, std::int64_t size, std::int64_t offset, const QString &path);

// fsync(2) of the descriptor.
void syncDescriptor(int fd, const QString &path);

// Copies the rest of `sourceFd` to `targetFd`, in the kernel where it can (copy_file_range)
// and through a buffer where it cannot. With `startWriteback`, writeback of each chunk
// starts while the next one is copied, so a final fsync has little left to wait for.
void copyDescriptorBytes(int sourceFd, int targetFd, const QString &from, const QString &to, bool startWriteback);
