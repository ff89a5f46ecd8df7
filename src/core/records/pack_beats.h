#pragma once
// Beat data of a pack: bpm, the position of count one, how they were obtained, and the
// segments of an external beats file (stored and counted, never interpreted).
#include <chrono>
#include <cstdint>
#include <optional>

#include <QList>
#include <QString>

#include "core/json/json.h"

class BeatSegment {
 public:
  BeatSegment(std::int64_t index, double start, double end, bool partial)
      : index_(index), start_(start), end_(end), partial_(partial) {}

  static BeatSegment fromJson(const Json &json);
  Json toJson() const;

  std::int64_t index() const { return index_; }
  double start() const { return start_; }
  double end() const { return end_; }
  bool partial() const { return partial_; }

  bool operator==(const BeatSegment &) const = default;

 private:
  std::int64_t index_;
  double start_;
  double end_;
  bool partial_;
};

class PackBeats {
 public:
  PackBeats() = default;
  PackBeats(std::optional<double> bpm, std::optional<std::int64_t> count1Ms, std::optional<QString> method,
            QList<BeatSegment> segments);

  // The value with no bpm, no count one, no method and no segments.
  static const PackBeats &empty();
  bool isEmpty() const { return *this == empty(); }

  // A null value gives the empty beats; another non-object is a JsonReadError.
  static PackBeats fromJson(const Json &json);
  Json toJson() const;
  // The result object of a beat-analysis tool: "bpm", "one_time" (seconds), "method" (default
  // "tools/beats"), "segments". JsonReadError on a mistyped value or a "one_time" that has no
  // millisecond integer.
  static PackBeats fromBeatsToolJson(const Json &json);

  // Fields in name order. A clear flag wins over a value given for the same field.
  struct Changes {
    std::optional<double> bpm{};
    bool clearBpm = false;
    bool clearCount1 = false;
    bool clearMethod = false;
    std::optional<std::int64_t> count1Ms{};
    std::optional<QString> method{};
    std::optional<QList<BeatSegment>> segments{};
  };
  PackBeats copyWith(const Changes &changes) const;

  // Eight beats at bpm, rounded to whole milliseconds; none without a positive bpm (or when
  // the duration does not fit a 64-bit millisecond count).
  std::optional<std::chrono::milliseconds> eightCountDuration() const;

  std::optional<double> bpm() const { return bpm_; }
  std::optional<std::int64_t> count1Ms() const { return count1Ms_; }
  const std::optional<QString> &method() const { return method_; }
  const QList<BeatSegment> &segments() const { return segments_; }

  bool operator==(const PackBeats &) const = default;

 private:
  std::optional<double> bpm_;
  std::optional<std::int64_t> count1Ms_;
  std::optional<QString> method_;
  QList<BeatSegment> segments_;
};
