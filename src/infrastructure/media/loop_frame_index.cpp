/*
 * Turns frame statistics text into two lists, show times and running byte offsets, and finds the
 * frame for a moment by binary search. parse either returns a complete index or throws
 * FormatError, and frameAt relies on the non-decreasing times that parse enforces.
 */
#include "infrastructure/media/loop_frame_index.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>
#include <QStringList>

namespace {

double parseDecimal(const QString &field) {
  bool ok = false;
  const double value = field.toDouble(&ok);
  if (!ok) {
    throw LoopFrameIndex::FormatError(QStringLiteral("Invalid double"));
  }
  return value;
}

int64_t parseInteger(const QString &field) {
  bool ok = false;
  const qlonglong value = field.toLongLong(&ok);
  if (!ok) {
    throw LoopFrameIndex::FormatError(QStringLiteral("Invalid radix-10 number"));
  }
  return value;
}

}  // namespace

LoopFrameIndex LoopFrameIndex::parse(const QString &text, int64_t mjpgLength, int64_t offsetMs) {
  static const QRegularExpression whitespace(QStringLiteral("\\s+"));
  LoopFrameIndex index;
  // With this leading 0, frame i fills the bytes from offsets_[i] up to offsets_[i + 1]: sizes 100
  // and 250 give 0, 100, 350.
  index.offsets_.push_back(0);
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (const QString &raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) {
      continue;
    }
    const QStringList fields = line.split(whitespace);
    if (fields.size() != 2) {
      throw FormatError(QStringLiteral("视频帧索引无效"));
    }
    const double seconds = parseDecimal(fields[0]);
    // A time that is not a number, or too large for whole milliseconds, cannot place a frame.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12) {
      throw FormatError(QStringLiteral("视频帧索引无效"));
    }
    const int64_t ms = static_cast<int64_t>(std::round(seconds * 1000.0));
    const int64_t size = parseInteger(fields[1]);
    if (size < 1) {
      throw FormatError(QStringLiteral("视频帧顺序无效"));
    }
    // Compared by subtraction, since adding first could overflow; back() is never negative.
    if (size > INT64_MAX - index.offsets_.back()) {
      throw FormatError(QStringLiteral("视频帧不完整"));
    }
    // With offsetMs 250, a packet at 0.200 s gets -50 and one at 0.283 s gets 33.
    const int64_t rel = ms - offsetMs;
    if (!index.times_.empty() && rel < index.times_.back()) {
      throw FormatError(QStringLiteral("视频帧顺序无效"));
    }
    index.times_.push_back(rel);
    index.offsets_.push_back(index.offsets_.back() + size);
  }
  if (index.times_.empty() || index.offsets_.back() != mjpgLength) {
    throw FormatError(QStringLiteral("视频帧不完整"));
  }
  return index;
}

// For times -50, 0, 33, t = 32 gives frame 1 and t = -80 gives frame 0; among equal times the last
// one wins.
int LoopFrameIndex::frameAt(int64_t t) const {
  const auto after = std::upper_bound(times_.begin(), times_.end(), t);
  return std::max(0, static_cast<int>(after - times_.begin()) - 1);
}
