/*
 * Holds a pack's tempo, first count and segments, read either from the pack's own JSON or from the
 * beats tool's file, which differs in its key and unit for the first count. Both readers share the
 * lenient segment list, and the result is not modified afterwards; copyWith builds a new value.
 */
#include "core/records/pack_beats.h"

#include "core/json/json_reader.h"
#include "core/rounding.h"

namespace {

QList<BeatSegment> segmentsOf(const Json *list) {
  QList<BeatSegment> segments;
  if (list && list->is_array())
    for (const Json &e : *list)
      if (e.is_object()) segments.append(BeatSegment::fromJson(e));
  return segments;
}

}  // namespace

BeatSegment BeatSegment::fromJson(const Json &json) {
  const JsonObjectReader r(json, "segment");
  return BeatSegment(r.integerOr("index", 0), r.numberOr("start", 0.0), r.numberOr("end", 0.0),
                     r.boolOr("partial", false));
}

Json BeatSegment::toJson() const {
  Json o = Json::object();
  o["index"] = index_;
  o["start"] = jsonReal(start_);
  o["end"] = jsonReal(end_);
  // Written only when true, since a missing key reads as false.
  if (partial_) o["partial"] = true;
  return o;
}

PackBeats::PackBeats(std::optional<double> bpm, std::optional<std::int64_t> count1Ms, std::optional<QString> method,
                     QList<BeatSegment> segments)
    : bpm_(bpm), count1Ms_(count1Ms), method_(std::move(method)), segments_(std::move(segments)) {}

const PackBeats &PackBeats::empty() {
  static const PackBeats kEmpty;
  return kEmpty;
}

PackBeats PackBeats::fromJson(const Json &json) {
  if (json.is_null()) return empty();
  const JsonObjectReader r(json, "beats");
  return PackBeats(r.optNumber("bpm"), r.optInteger("count1Ms"), r.optText("method"), segmentsOf(r.find("segments")));
}

Json PackBeats::toJson() const {
  Json o = Json::object();
  if (bpm_) o["bpm"] = jsonReal(*bpm_);
  if (count1Ms_) o["count1Ms"] = *count1Ms_;
  if (method_) o["method"] = jsonText(*method_);
  if (!segments_.isEmpty()) {
    Json list = Json::array();
    for (const auto &s : segments_) list.push_back(s.toJson());
    o["segments"] = std::move(list);
  }
  return o;
}

PackBeats PackBeats::fromBeatsToolJson(const Json &json) {
  const JsonObjectReader r(json, "beats file");
  std::optional<std::int64_t> count1;
  if (const auto oneTime = r.optNumber("one_time")) {
    // Seconds become whole milliseconds: 1.25 gives 1250. A value with no 64-bit result fails the
    // read instead of passing as a missing count.
    count1 = roundToInt64(*oneTime * 1000);
    if (!count1) r.fail("one_time", "out of range");
  }
  const QString method = r.textOr("method", QStringLiteral("tools/beats"));
  r.optArray("segments");  // a present non-array fails
  return PackBeats(r.optNumber("bpm"), count1, method, segmentsOf(r.find("segments")));
}

PackBeats PackBeats::copyWith(const Changes &c) const {
  // For each value a clear flag beats a new value, which beats the old one. Segments have no flag;
  // an empty list clears them.
  return PackBeats(c.clearBpm ? std::nullopt : (c.bpm ? c.bpm : bpm_),
                   c.clearCount1 ? std::nullopt : (c.count1Ms ? c.count1Ms : count1Ms_),
                   c.clearMethod ? std::nullopt : (c.method ? c.method : method_), c.segments.value_or(segments_));
}

std::optional<std::chrono::milliseconds> PackBeats::eightCountDuration() const {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // tempos.
  if (!bpm_ || !(*bpm_ > 0)) return std::nullopt;
  // Eight beats of 60000 / bpm ms each: 120 bpm gives 4000 ms. A tiny tempo can overflow the
  // integer, which yields none.
  const auto ms = roundToInt64(480000.0 / *bpm_);
  if (!ms) return std::nullopt;
  return std::chrono::milliseconds(*ms);
}
