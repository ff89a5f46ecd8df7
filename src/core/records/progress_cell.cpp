#include "core/records/progress_cell.h"

#include <algorithm>

#include "core/json/json_reader.h"

ProgressCell ProgressCell::fromJson(const Json &json) {
  const JsonObjectReader r(json, "progress cell");
  return ProgressCell(r.textOr("slotId", QString()), r.numberOr("speed", 1.0),
                      std::clamp<std::int64_t>(r.integerOr("level", 0), 0, 2));
}

Json ProgressCell::toJson() const {
  Json o = Json::object();
  o["slotId"] = jsonText(slotId_);
  o["speed"] = jsonReal(speed_);
  o["level"] = level_;
  return o;
}
