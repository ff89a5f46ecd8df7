#include "core/records/training_plan.h"

#include <cmath>
#include <stdexcept>

#include <QSet>

#include "core/json/json_reader.h"

TrainingPlan::TrainingPlan(QStringList slotIds, std::int64_t repeats, std::int64_t restSeconds, double speedStep)
    : slotIds_(std::move(slotIds)), repeats_(repeats), restSeconds_(restSeconds), speedStep_(speedStep) {
  const bool ok = !slotIds_.isEmpty() && QSet<QString>(slotIds_.begin(), slotIds_.end()).size() == slotIds_.size() &&
                  repeats_ >= 1 && repeats_ <= 10 && restSeconds_ >= 0 && restSeconds_ <= 30 &&
                  std::isfinite(speedStep_) && speedStep_ >= 0 && speedStep_ <= 0.25;
  if (!ok) throw std::invalid_argument("Invalid training plan");
}

TrainingPlan TrainingPlan::fromJson(const Json &json) {
  const JsonObjectReader r(json, "trainingPlan");
  const Json *ids = r.optArray("slotIds");
  if (!ids) r.fail("slotIds", "missing");
  QStringList slotIds;
  for (const Json &id : *ids) slotIds.append(jsonToText(id, r.where("slotIds")));
  return TrainingPlan(slotIds, r.integer("repeats"), r.integer("restSeconds"), r.number("speedStep"));
}

Json TrainingPlan::toJson() const {
  Json o = Json::object();
  o["slotIds"] = jsonTextArray(slotIds_);
  o["repeats"] = repeats_;
  o["restSeconds"] = restSeconds_;
  o["speedStep"] = jsonReal(speedStep_);
  return o;
}
