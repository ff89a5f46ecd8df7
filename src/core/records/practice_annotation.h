#pragma once
// A hand-made mark on a pack's reference video: a point or a span, its kind, the user's label,
// the video it was made on and the group members concerned. Times are reference positions in
// milliseconds.
#include <cstdint>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/json/json.h"

enum class AnnotationKind { note, musicSection, movement, center, vocalSolo, vocalRap, vocalGroup };

QString annotationKindName(AnnotationKind kind);
std::optional<AnnotationKind> annotationKindFromName(const QString &name);

class PracticeAnnotation {
 public:
  // std::invalid_argument with the rule's message when a rule is broken.
  PracticeAnnotation(QString id, AnnotationKind kind, std::int64_t startMs, std::int64_t endMs, QString label,
                     QString sourceId, QStringList members);

  // JsonReadError on a missing or mistyped key or an unknown kind; std::invalid_argument on a
  // broken rule.
  static PracticeAnnotation fromJson(const Json &json);
  Json toJson() const;

  const QString &id() const { return id_; }
  AnnotationKind kind() const { return kind_; }
  std::int64_t startMs() const { return startMs_; }
  std::int64_t endMs() const { return endMs_; }
  const QString &label() const { return label_; }
  const QString &sourceId() const { return sourceId_; }
  const QStringList &members() const { return members_; }
  bool vocal() const;

  bool operator==(const PracticeAnnotation &) const = default;

 private:
  QString id_;
  AnnotationKind kind_;
  std::int64_t startMs_;
  std::int64_t endMs_;
  QString label_;
  QString sourceId_;
  QStringList members_;
};
