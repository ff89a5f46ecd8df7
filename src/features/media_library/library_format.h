#pragma once
// Texts of the library cards: play positions, byte counts, speeds and the status
// line with its action word. Independent of the locale.
#include <cstdint>

#include <QString>

#include "core/byte_count_text.h"

class DancePack;

// Whole minutes and seconds, each at least two digits: 03:07, 125:40.
QString fmtMs(std::int64_t ms);
// The shortest decimal that reads back as the same number, always with a
// fractional part: 1.0, 0.75, 1.25.
QString fmtSpeed(double speed);

// No file at the pack's video path.
bool packVideoMissing(const DancePack &pack);
// Never played: no position and no last section.
bool packIsFresh(const DancePack &pack);

struct PackCardStatus {
  enum class Tone { Muted, Error };
  enum class Icon { Play, FolderOpen };
  QString text;
  Tone tone = Tone::Muted;
  Icon icon = Icon::Play;
  QString actionWord;
};

PackCardStatus packCardStatus(const DancePack &pack, bool missing);
