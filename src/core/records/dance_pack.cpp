/*
 * Turns a stored pack object into a DancePack and back, and makes changed copies of one. Reading
 * fills a Fields value key by key, with a default or none for most missing keys, and moves it into
 * the pack; writing leaves out absent optional values and some empty collections. A key added to
 * one direction needs its counterpart in the other, or a load followed by a save loses it. Copies
 * start from the whole old Fields, so whatever a change does not name carries over.
 */
#include "core/records/dance_pack.h"

#include <QSet>

#include "core/json/json_reader.h"

namespace {

// Lenient lists: an array's object elements are read, other elements and non-arrays ignored.
template <typename T>
QList<T> objectElements(const Json *value) {
  QList<T> out;
  if (value && value->is_array())
    for (const Json &e : *value)
      if (e.is_object()) out.append(T::fromJson(e));
  return out;
}

template <typename T>
Json arrayOf(const QList<T> &items) {
  Json list = Json::array();
  for (const auto &item : items) list.push_back(item.toJson());
  return list;
}

std::optional<LocalDateTime> dateOf(const std::optional<QString> &text) {
  if (!text) return std::nullopt;
  return LocalDateTime::parse(*text);
}

// A section whose id an earlier one already has gets the id with the first free "_2",
// "_3", ... appended: a save writes sections by id, so both would take one's bounds.
QList<PracticeSlot> withUniqueIds(QList<PracticeSlot> sections) {
  // Holds the ids of the whole list before any renaming, so a new id cannot collide with a later
  // section's own. With "a", "a", "a_2" the second section skips "a_2" and becomes "a_3", and the
  // third keeps its id.
  QSet<QString> taken;
  for (const PracticeSlot &slot : sections) taken.insert(slot.id());
  QSet<QString> seen;
  for (PracticeSlot &slot : sections) {
    if (seen.contains(slot.id())) {
      int n = 2;
      while (taken.contains(slot.id() + QLatin1Char('_') + QString::number(n))) ++n;
      const QString id = slot.id() + QLatin1Char('_') + QString::number(n);
      taken.insert(id);
      // Only the id differs; name, bounds and speed carry over. Assigning through the reference
      // changes the list in place.
      slot = PracticeSlot(id, slot.name(), slot.aMs(), slot.bMs(), slot.speed());
    }
    seen.insert(slot.id());
  }
  return sections;
}

// Leaves the key out when there is no value, rather than writing null; an empty text that is
// present is still written.
void putText(Json &o, const char *key, const std::optional<QString> &value) {
  if (value) o[key] = jsonText(*value);
}

}  // namespace

DancePack DancePack::fromJson(const Json &json) {
  const JsonObjectReader r(json, "pack");
  Fields f;
  f.id = r.text("id");
  f.title = r.textOr("title", QStringLiteral("未命名舞段"));
  f.videoPath = r.textOr("videoPath", QString());
  // A pack stored without a creation date gets the time of this read, so the date differs from one
  // load to the next until the pack is saved.
  f.createdAt = dateOf(r.optText("createdAt")).value_or(LocalDateTime::now());
  f.updatedAt = dateOf(r.optText("updatedAt"));
  f.practiceSlots = withUniqueIds(objectElements<PracticeSlot>(r.find("slots")));
  const std::int64_t preparation = r.integerOr("preparationSeconds", 0);
  // Any other stored number falls back to no preparation: 4 becomes 0, not the nearest choice.
  f.preparationSeconds = (preparation == 0 || preparation == 3 || preparation == 5) ? preparation : 0;
  f.lastSpeed = r.numberOr("lastSpeed", 1.0);
  f.lastPositionMs = r.integerOr("lastPositionMs", 0);
  f.lastLoopMode = r.textOr("lastLoopMode", QStringLiteral("auto"));
  // A stored pack without this key reads as muted, whereas a Fields value built in code starts
  // unmuted.
  f.muted = r.boolOr("muted", true);
  f.mirrorDefault = r.boolOr("mirrorDefault", false);
  f.lastSlotId = r.optText("lastSlotId");
  f.lastFollowRecordingPath = r.optText("lastFollowRecordingPath");
  f.compareVideoPath = r.optText("compareVideoPath");
  f.compareTakeId = r.optText("compareTakeId");
  f.compareOffsetSec = r.numberOr("compareOffsetSec", 0.0);
  f.compareListen = r.textOr("compareListen", QStringLiteral("left"));
  f.coverPath = r.optText("coverPath");
  // A present value that is not an array fails the read here, but inside the array elements that
  // are not text are skipped.
  if (const Json *tags = r.optArray("tags"))
    for (const Json &t : *tags)
      if (t.is_string()) f.tags.append(jsonToText(t, r.where("tags")));
  if (const Json *beats = r.find("beats"); beats && beats->is_object()) f.beats = PackBeats::fromJson(*beats);
  f.angles = objectElements<PackAngle>(r.find("angles"));
  f.activeAngleId = r.optText("activeAngleId");
  f.progressMarks = objectElements<ProgressCell>(r.find("progressMarks"));
  // Elements go to the annotation reader unfiltered, unlike slots, angles and marks, where
  // anything but an object is dropped first.
  if (const Json *annotations = r.optArray("annotations"))
    for (const Json &a : *annotations) f.annotations.append(PracticeAnnotation::fromJson(a));
  // A plan that is not an object is ignored, but one that is an object and invalid makes the whole
  // read throw.
  if (const Json *plan = r.find("trainingPlan"); plan && plan->is_object()) f.trainingPlan = TrainingPlan::fromJson(*plan);
  if (const Json *focus = r.optObject("videoFocus")) f.videoFocus = VideoFocusMap::fromJson(*focus);
  f.motionDatasetPath = r.optText("motionDatasetPath");
  f.motionSourceHash = r.optText("motionSourceHash");
  return DancePack(std::move(f));
}

Json DancePack::toJson() const {
  Json o = Json::object();
  o["id"] = jsonText(f_.id);
  o["title"] = jsonText(f_.title);
  // Without annotations the key is absent, which reads back as the same empty list.
  if (!f_.annotations.isEmpty()) o["annotations"] = arrayOf(f_.annotations);
  o["videoPath"] = jsonText(f_.videoPath);
  o["createdAt"] = f_.createdAt.toIsoText();
  if (f_.updatedAt) o["updatedAt"] = f_.updatedAt->toIsoText();
  o["slots"] = arrayOf(f_.practiceSlots);
  if (f_.trainingPlan) o["trainingPlan"] = f_.trainingPlan->toJson();
  if (!f_.videoFocus.isEmpty()) o["videoFocus"] = f_.videoFocus.toJson();
  o["preparationSeconds"] = f_.preparationSeconds;
  o["lastSpeed"] = jsonReal(f_.lastSpeed);
  o["lastPositionMs"] = f_.lastPositionMs;
  o["lastLoopMode"] = jsonText(f_.lastLoopMode);
  o["muted"] = f_.muted;
  o["mirrorDefault"] = f_.mirrorDefault;
  putText(o, "lastSlotId", f_.lastSlotId);
  putText(o, "lastFollowRecordingPath", f_.lastFollowRecordingPath);
  putText(o, "compareVideoPath", f_.compareVideoPath);
  putText(o, "compareTakeId", f_.compareTakeId);
  o["compareOffsetSec"] = jsonReal(f_.compareOffsetSec);
  o["compareListen"] = jsonText(f_.compareListen);
  putText(o, "coverPath", f_.coverPath);
  o["tags"] = jsonTextArray(f_.tags);
  // Written even when nothing is known about the beats; it is then an empty object, which reads
  // back as empty beats.
  o["beats"] = f_.beats.toJson();
  o["angles"] = arrayOf(f_.angles);
  putText(o, "activeAngleId", f_.activeAngleId);
  if (!f_.progressMarks.isEmpty()) o["progressMarks"] = arrayOf(f_.progressMarks);
  putText(o, "motionDatasetPath", f_.motionDatasetPath);
  putText(o, "motionSourceHash", f_.motionSourceHash);
  return o;
}

DancePack DancePack::copyWith(const Changes &c) const {
  Fields f = f_;
  // For fields that always hold a value: the change is unwrapped before it is stored. Fields that
  // are optional themselves take the change's optional as it is, so an absent change must be
  // tested first or it would erase the old value.
  const auto keep = [](auto &field, const auto &change) {
    if (change) field = *change;
  };
  if (c.activeAngleId) f.activeAngleId = c.activeAngleId;
  keep(f.angles, c.angles);
  keep(f.annotations, c.annotations);
  keep(f.beats, c.beats);
  keep(f.compareListen, c.compareListen);
  keep(f.compareOffsetSec, c.compareOffsetSec);
  if (c.compareTakeId) f.compareTakeId = c.compareTakeId;
  if (c.compareVideoPath) f.compareVideoPath = c.compareVideoPath;
  if (c.coverPath) f.coverPath = c.coverPath;
  if (c.lastFollowRecordingPath) f.lastFollowRecordingPath = c.lastFollowRecordingPath;
  keep(f.lastLoopMode, c.lastLoopMode);
  keep(f.lastPositionMs, c.lastPositionMs);
  if (c.lastSlotId) f.lastSlotId = c.lastSlotId;
  keep(f.lastSpeed, c.lastSpeed);
  keep(f.mirrorDefault, c.mirrorDefault);
  keep(f.muted, c.muted);
  keep(f.preparationSeconds, c.preparationSeconds);
  keep(f.progressMarks, c.progressMarks);
  keep(f.practiceSlots, c.practiceSlots);
  keep(f.title, c.title);
  if (c.trainingPlan) f.trainingPlan = c.trainingPlan;
  if (c.updatedAt) f.updatedAt = c.updatedAt;
  keep(f.videoFocus, c.videoFocus);
  keep(f.videoPath, c.videoPath);
  // The clearing has to come after the assignments above, since that order is what lets a flag
  // win: with a new compareTakeId and clearCompareTake in one call, the id is stored and then
  // reset here.
  if (c.clearActiveAngle) f.activeAngleId.reset();
  if (c.clearCompareTake) f.compareTakeId.reset();
  // The take id goes with the video, so no take stays selected for a comparison that has been
  // removed.
  if (c.clearCompareVideo) {
    f.compareVideoPath.reset();
    f.compareTakeId.reset();
  }
  if (c.clearLastFollowRecordingPath) f.lastFollowRecordingPath.reset();
  return DancePack(std::move(f));
}

// Returns a reference into this pack, so the pack must outlive its use. With several angles of the
// same id the first one counts. An active id that matches no angle is not an error; the main video
// is used.
const QString &DancePack::activeVideoPath() const {
  if (f_.activeAngleId)
    for (const auto &angle : f_.angles)
      if (angle.id() == *f_.activeAngleId) return angle.videoPath();
  return f_.videoPath;
}
