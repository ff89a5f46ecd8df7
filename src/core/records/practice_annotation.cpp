#include "core/records/practice_annotation.h"

#include <stdexcept>

#include <QSet>

#include "core/json/json_reader.h"

namespace {

const char *const kKindNames[] = {"note", "musicSection", "movement", "center", "vocalSolo", "vocalRap", "vocalGroup"};

}  // namespace

QString annotationKindName(AnnotationKind kind) { return QString::fromLatin1(kKindNames[static_cast<int>(kind)]); }

std::optional<AnnotationKind> annotationKindFromName(const QString &name) {
  for (int i = 0; i < 7; ++i)
    if (name == QLatin1String(kKindNames[i])) return static_cast<AnnotationKind>(i);
  return std::nullopt;
}

PracticeAnnotation::PracticeAnnotation(QString id, AnnotationKind kind, std::int64_t startMs, std::int64_t endMs,
                                       QString label, QString sourceId, QStringList members)
    : id_(std::move(id)),
      kind_(kind),
      startMs_(startMs),
      endMs_(endMs),
      label_(std::move(label)),
      sourceId_(std::move(sourceId)),
      members_(std::move(members)) {
  if (id_.isEmpty() || sourceId_.isEmpty() || startMs_ < 0 || endMs_ < startMs_ || label_.trimmed().isEmpty() ||
      (kind_ != AnnotationKind::note && endMs_ == startMs_))
    throw std::invalid_argument("Invalid annotation bounds or label");
  QSet<QString> seen;
  for (const QString &m : members_) {
    if (m.trimmed().isEmpty() || seen.contains(m)) throw std::invalid_argument("Invalid members");
    seen.insert(m);
  }
  const auto count = members_.size();
  if (kind_ == AnnotationKind::center && count > 2) throw std::invalid_argument("At most two centers");
  if ((kind_ == AnnotationKind::vocalSolo || kind_ == AnnotationKind::vocalRap) && count >= 2)
    throw std::invalid_argument("Solo/rap attribution must be a single member or unknown");
  if (kind_ == AnnotationKind::vocalGroup && count == 1)
    throw std::invalid_argument("A group needs two members or unknown");
}

bool PracticeAnnotation::vocal() const {
  return kind_ == AnnotationKind::vocalSolo || kind_ == AnnotationKind::vocalRap || kind_ == AnnotationKind::vocalGroup;
}

PracticeAnnotation PracticeAnnotation::fromJson(const Json &json) {
  const JsonObjectReader r(json, "annotation");
  const QString id = r.text("id");
  const QString kindName = r.text("kind");
  const auto kind = annotationKindFromName(kindName);
  if (!kind) r.fail("kind", "unknown kind " + toUtf8Strict(kindName));
  const QString label = r.text("label");
  const std::int64_t start = r.integer("startMs");
  const std::int64_t end = r.integer("endMs");
  const QString sourceId = r.textOr("sourceId", QStringLiteral("primary"));
  QStringList members;
  if (const Json *list = r.optArray("members"))
    for (const Json &m : *list) members.append(jsonToText(m, r.where("members")));
  return PracticeAnnotation(id, *kind, start, end, label, sourceId, members);
}

Json PracticeAnnotation::toJson() const {
  Json o = Json::object();
  o["id"] = jsonText(id_);
  o["kind"] = jsonText(annotationKindName(kind_));
  o["startMs"] = startMs_;
  o["endMs"] = endMs_;
  o["label"] = jsonText(label_);
  o["sourceId"] = jsonText(sourceId_);
  o["members"] = jsonTextArray(members_);
  return o;
}
