#pragma once
// A byte count as the screens show it, independent of the locale.
#include <cstdint>

#include <QString>

// 1023 B, 1.0 KB, 1024.0 KB, 1.0 MB (units of 1024).
QString fmtBytes(std::int64_t bytes);
