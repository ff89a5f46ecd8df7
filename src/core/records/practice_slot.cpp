#include "core/records/practice_slot.h"

#include "core/json/json_reader.h"
#include "core/time/epoch_clock.h"

PracticeSlot::PracticeSlot(QString id, QString name, std::optional<std::int64_t> aMs, std::optional<std::int64_t> bMs,
                           std::optional<double> speed)
    : id_(std::move(id)), name_(std::move(name)), aMs_(aMs), bMs_(bMs), speed_(speed) {}

PracticeSlot PracticeSlot::fromJson(const Json &json) {
  const JsonObjectReader r(json, "slot");
  auto id = r.optText("id");
  if (!id) id = QStringLiteral("slot_") + QString::number(epochMillisecondsNow());
  return PracticeSlot(*id, r.textOr("name", QStringLiteral("未命名段")), r.optInteger("aMs"), r.optInteger("bMs"),
                      r.optNumber("speed"));
}

Json PracticeSlot::toJson() const {
  Json o = Json::object();
  o["id"] = jsonText(id_);
  o["name"] = jsonText(name_);
  if (aMs_) o["aMs"] = *aMs_;
  if (bMs_) o["bMs"] = *bMs_;
  if (speed_) o["speed"] = jsonReal(*speed_);
  return o;
}

PracticeSlot PracticeSlot::copyWith(const Changes &c) const {
  return PracticeSlot(id_, c.name.value_or(name_), c.clearA ? std::nullopt : (c.aMs ? c.aMs : aMs_),
                      c.clearB ? std::nullopt : (c.bMs ? c.bMs : bMs_), c.speed ? c.speed : speed_);
}
