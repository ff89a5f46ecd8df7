#pragma once
// Writes a picture as a JPEG file so that the file appears only once it is complete.
#include <string>

#include "frame_picker.h"

// Encodes the picture and writes it to a temporary file beside `path`, flushes it and
// renames it over `path`. False on any failure; then no temporary file is left and
// `path` is as it was.
bool writeJpegFile(const RgbPicture &picture, const std::string &path, int quality);
