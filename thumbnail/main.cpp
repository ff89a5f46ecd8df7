// kolvane_thumbnail <video> <output.jpg>
// Writes a JPEG of a representative frame of the video, fitted into 512 x 512 with its
// aspect kept and never enlarged. Exit code 0 once the image is written, 1 on every
// failure; the program prints nothing.
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "frame_picker.h"
#include "jpeg_file.h"

namespace {

constexpr int kBox = 512;
constexpr int kJpegQuality = 85;
// The app kills the tool after 15 s; search for a good frame at most this long, then settle
// for the best one seen, and stop decoding well before the kill.
constexpr auto kSettleAfter = std::chrono::seconds(5);
constexpr auto kGiveUpAfter = std::chrono::seconds(11);

void quietLog(void *, int, const char *, va_list) {}

// Libraries may still write to the standard streams; none of it may reach the caller.
void silenceStandardStreams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  if (null > STDERR_FILENO) ::close(null);
}

}  // namespace

int main(int argc, char **argv) {
  silenceStandardStreams();
  av_log_set_level(AV_LOG_QUIET);
  av_log_set_callback(quietLog);
  if (argc != 3) return 1;
  const std::string input = argv[1];
  const std::string output = argv[2];
  if (input.empty() || output.empty()) return 1;
  // The decoder's open would wait forever on a FIFO, before any time limit can act.
  struct stat st {};
  if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;

  const auto start = std::chrono::steady_clock::now();
  PickLimits limits;
  limits.box = kBox;
  limits.settleBy = start + kSettleAfter;
  limits.giveUpAt = start + kGiveUpAfter;
  const std::optional<RgbPicture> picture = pickRepresentativeFrame(input, limits);
  if (!picture) return 1;
  return writeJpegFile(*picture, output, kJpegQuality) ? 0 : 1;
}
