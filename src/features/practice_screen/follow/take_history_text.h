#pragma once
// The take history's texts and sizes: row titles, subtitles, the offset text, the size
// line and the body height of the desktop form.
#include <cstdint>

#include <QString>

#include "core/records/practice_take.h"

// "录像 " + (count - index) + " · " + the local date-time "YYYY-MM-DD HH:MM:SS".
QString takeHistoryTitle(const PracticeTake &take, int index, int count);
QString takeHistorySubtitle(const PracticeTake &take);
// "偏移 +0.25s", "偏移 -0.50s", or "未微调" for 0.
QString takeOffsetText(double manualOffsetSec);
// "本舞段跟拍约占 " + bytes + " · 共 " + count + " 条".
QString takeHistoryStorageLine(std::int64_t storedBytes, int count);
// Desktop form: 100 without takes, else clamp(96 n + 70, 170, 360).
int takeHistoryDesktopHeight(int count);
// 1.0, 0.75: the shortest exact decimal with at least one decimal.
QString takeSpeedText(double speed);
