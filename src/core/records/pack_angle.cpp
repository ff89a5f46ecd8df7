/*
 * Reads and writes one angle record. Any of its keys may be missing when read, yet all are
 * written, so an id generated from the clock becomes permanent once saved.
 */
#include "core/records/pack_angle.h"

#include "core/json/json_reader.h"
#include "core/time/epoch_clock.h"

PackAngle PackAngle::fromJson(const Json &json) {
  const JsonObjectReader r(json, "angle");
  auto id = r.optText("id");
  if (!id) id = QStringLiteral("angle_") + QString::number(epochMillisecondsNow());
  return PackAngle(*id, r.textOr("label", QStringLiteral("机位")), r.textOr("videoPath", QString()));
}

Json PackAngle::toJson() const {
  Json o = Json::object();
  o["id"] = jsonText(id_);
  o["label"] = jsonText(label_);
  o["videoPath"] = jsonText(videoPath_);
  return o;
}
