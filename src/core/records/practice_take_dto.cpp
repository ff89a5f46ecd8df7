#include "core/records/practice_take_dto.h"

#include "core/json/json_reader.h"

Json PracticeTakeDto::encode(const PracticeTake &take) {
  Json o = Json::object();
  o["id"] = jsonText(take.id());
  o["packId"] = jsonText(take.packId());
  o["videoPath"] = jsonText(take.videoPath());
  o["referencePath"] = jsonText(take.referencePath());
  o["createdAt"] = take.createdAt().toIsoText();
  o["referenceStartMs"] = take.referenceStartMs();
  o["referenceEndMs"] = take.referenceEndMs();
  o["referenceSpeed"] = jsonReal(take.referenceSpeed());
  o["referenceMirrored"] = take.referenceMirrored();
  o["selfieMirrored"] = take.selfieMirrored();
  o["alignmentEstimated"] = take.alignmentEstimated();
  o["alignmentKnown"] = take.alignmentKnown();
  o["manualOffsetSec"] = jsonReal(take.manualOffsetSec());
  if (take.alignment()) o["alignment"] = take.alignment()->toJson();
  return o;
}

PracticeTake PracticeTakeDto::decode(const Json &row) {
  const JsonObjectReader r(row, "take");
  PracticeTake::Fields f;
  f.id = r.text("id");
  f.packId = r.text("packId");
  f.videoPath = r.text("videoPath");
  f.referencePath = r.text("referencePath");
  const auto created = LocalDateTime::parse(r.text("createdAt"));
  if (!created) r.fail("createdAt", "not a date-time");
  f.createdAt = *created;
  f.referenceStartMs = r.integer("referenceStartMs");
  f.referenceEndMs = r.integer("referenceEndMs");
  f.referenceSpeed = r.number("referenceSpeed");
  f.referenceMirrored = r.boolOr("referenceMirrored", false);
  f.selfieMirrored = r.boolOr("selfieMirrored", true);
  f.alignmentEstimated = r.boolOr("alignmentEstimated", true);
  f.alignmentKnown = r.boolOr("alignmentKnown", true);
  f.manualOffsetSec = r.numberOr("manualOffsetSec", 0.0);
  if (const Json *alignment = r.find("alignment"); alignment && alignment->is_object())
    f.alignment = RecordingAlignment::fromJson(*alignment);
  return PracticeTake(std::move(f));
}
