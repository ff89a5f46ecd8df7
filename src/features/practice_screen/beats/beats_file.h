#pragma once
// Reading a beats file chosen by the user: size, JSON form and value ranges are checked
// before any value becomes an integer.
#include <QString>

#include "core/records/pack_beats.h"

inline constexpr qint64 kMaxBeatsFileBytes = 1024 * 1024;
inline constexpr double kMinFileBpm = 40;
inline constexpr double kMaxFileBpm = 240;

// The file's beats. StateError with the Chinese reason ("beats.json 根节点须为对象",
// "缺少 bpm 字段", a bpm outside 40..240, a file over 1 MB, "beats.json 不是有效的 JSON",
// ...). A leading UTF-8 byte-order mark is skipped. Blocking: run it on a worker.
PackBeats readBeatsFile(const QString &path);

// The notice after an import: bpm with one decimal, count "1" and the segment count.
QString beatsImportedText(const PackBeats &beats);
