#pragma once
// Time measures over annotations (union of spans, overlap), the per-member statistics of the
// annotation sheet and the CSV text of the export.
#include <cstdint>
#include <map>

#include <QList>
#include <QString>

#include "core/records/practice_annotation.h"

// The six measures of one member, in their display order.
struct MemberTimes {
  std::int64_t centerMs = 0;
  std::int64_t soloMs = 0;
  std::int64_t rapMs = 0;
  std::int64_t groupMs = 0;
  std::int64_t vocalMs = 0;
  std::int64_t intersectionMs = 0;
  bool operator==(const MemberTimes &) const = default;
};

// Members in ascending UTF-16 code-unit order of their names.
std::map<QString, MemberTimes> memberStatistics(const QList<PracticeAnnotation> &annotations);

// Milliseconds covered by the spans (touching or overlapping spans count once).
std::int64_t annotationDuration(const QList<PracticeAnnotation> &annotations);
// Milliseconds covered by both sets.
std::int64_t annotationIntersection(const QList<PracticeAnnotation> &a, const QList<PracticeAnnotation> &b);

// Every cell quoted, cells separated by ",", rows by CR LF, no line end after the last row.
QString annotationsCsv(const QList<PracticeAnnotation> &annotations);
