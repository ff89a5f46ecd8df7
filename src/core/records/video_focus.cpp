#include "core/records/video_focus.h"

#include <cmath>
#include <stdexcept>

#include "core/json/json_reader.h"

VideoFocus::VideoFocus(double x, double y, double scale) : x_(x), y_(y), scale_(scale) {
  const bool ok = std::isfinite(x) && std::isfinite(y) && std::isfinite(scale) && x >= 0 && x <= 1 && y >= 0 &&
                  y <= 1 && scale >= 1 && scale <= 4;
  if (!ok) throw std::invalid_argument("Invalid source focus");
}

VideoFocus VideoFocus::fromJson(const Json &json) {
  const JsonObjectReader r(json, "videoFocus");
  return VideoFocus(r.number("x"), r.number("y"), r.number("scale"));
}

Json VideoFocus::toJson() const {
  Json o = Json::object();
  o["x"] = jsonReal(x_);
  o["y"] = jsonReal(y_);
  o["scale"] = jsonReal(scale_);
  return o;
}

VideoFocusMap::VideoFocusMap(QList<Entry> entries) {
  for (auto &[key, focus] : entries) *this = with(key, focus);
}

VideoFocusMap VideoFocusMap::fromJson(const Json &json) {
  if (!json.is_object()) throw JsonReadError("videoFocus: expected an object");
  VideoFocusMap map;
  for (const auto &[key, value] : json.items()) map.entries_.append({fromUtf8Strict(key), VideoFocus::fromJson(value)});
  return map;
}

Json VideoFocusMap::toJson() const {
  Json o = Json::object();
  for (const auto &[key, focus] : entries_) o[toUtf8Strict(key)] = focus.toJson();
  return o;
}

std::optional<VideoFocus> VideoFocusMap::value(const QString &key) const {
  for (const auto &[k, focus] : entries_)
    if (k == key) return focus;
  return std::nullopt;
}

VideoFocusMap VideoFocusMap::with(const QString &key, const VideoFocus &focus) const {
  VideoFocusMap copy = *this;
  for (auto &entry : copy.entries_)
    if (entry.first == key) {
      entry.second = focus;
      return copy;
    }
  copy.entries_.append({key, focus});
  return copy;
}

VideoFocusMap VideoFocusMap::without(const QString &key) const {
  VideoFocusMap copy = *this;
  copy.entries_.removeIf([&](const Entry &e) { return e.first == key; });
  return copy;
}
