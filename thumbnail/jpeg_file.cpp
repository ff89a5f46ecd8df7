/*
 * Compresses the packed RGB in memory first, so an encoding failure never touches the disk. The
 * bytes then go to a temporary file in the target's own folder, since a rename cannot cross
 * filesystems. From there one success flag gates each step, and a failure ends in unlinking.
 */
#include "jpeg_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <turbojpeg.h>

namespace {

struct CompressorFreer {
  void operator()(void *handle) const { tjDestroy(handle); }
};
struct JpegBufferFreer {
  void operator()(unsigned char *buffer) const { tjFree(buffer); }
};

// "a.jpg" gives ".", "/a.jpg" gives "/", "out/a.jpg" gives "out".
std::string folderOf(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A write may take only part of the data, so the loop advances by what was accepted.
bool writeAll(int fd, const unsigned char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool writeJpegFile(const RgbPicture &picture, const std::string &path, int quality) {
  // The cast widens the product before it can overflow int; 512 x 288 needs 442368 bytes.
  if (path.empty() || picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) {
    return false;
  }

  std::unique_ptr<void, CompressorFreer> compressor(tjInitCompress());
  if (!compressor) return false;
  unsigned char *raw = nullptr;
  unsigned long size = 0;
  const int encoded = tjCompress2(compressor.get(), picture.pixels.data(), picture.width, picture.width * 3,
                                  picture.height, TJPF_RGB, &raw, &size, TJSAMP_420, quality, 0);
  // Owned before the result check, so an early return also frees it.
  std::unique_ptr<unsigned char, JpegBufferFreer> jpeg(raw);
  if (encoded != 0 || !jpeg || size == 0) return false;

  std::string temp = folderOf(path) + "/.kolvane_thumbnail-XXXXXX";
  // mkstemp replaces the X's in place and needs a writable, terminated buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  temp.assign(name.data());

  // mkstemp makes the file private; give it the mode a newly created file would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A mask of 022 gives 0644.
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  ok = ok && writeAll(fd, jpeg.get(), size);
  ok = ok && ::fsync(fd) == 0;
  // Close comes first in the expression so it runs even after a failure.
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
  }
  return ok;
}
