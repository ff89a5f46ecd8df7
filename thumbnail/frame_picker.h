#pragma once
// Picks one frame of a video that shows what the video is about and hands it back
// scaled into a square box as packed RGB.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // 3 bytes a pixel, rows packed
};

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The size a picture shown at width x height gets inside a box x box square:
// aspect kept, never enlarged, at least one pixel each way.
PictureSize fitIntoBox(double width, double height, int box);

struct PickLimits {
  int box = 512;
  // After this point no further candidate is tried once any frame was found.
  std::chrono::steady_clock::time_point settleBy;
  // After this point decoding stops altogether.
  std::chrono::steady_clock::time_point giveUpAt;
};

// Opens `path` as a plain local file (no other protocol is ever opened) and picks a frame:
// the first of a few probes spread over the video that is neither nearly black nor flat,
// else the most detailed frame seen. None when the file has no decodable video frame.
std::optional<RgbPicture> pickRepresentativeFrame(const std::string &path, const PickLimits &limits);
