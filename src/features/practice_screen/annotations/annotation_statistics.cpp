/*
 * Reduces annotations to time measures and to CSV text. Durations and overlaps both start from a
 * sorted list of disjoint spans, so time annotated twice counts once. The per-member statistics
 * filter the list by member, then by kind or vocal flag, and hand each subset to those two
 * measures. Nothing is kept between calls.
 */
#include "features/practice_screen/annotations/annotation_statistics.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Span = std::pair<std::int64_t, std::int64_t>;

std::vector<Span> unionOf(const QList<PracticeAnnotation> &annotations) {
  std::vector<Span> spans;
  spans.reserve(static_cast<size_t>(annotations.size()));
  for (const auto &a : annotations) spans.emplace_back(a.startMs(), a.endMs());
  // Sorting by start means the pass below has to compare a span with the last merged one only.
  std::stable_sort(spans.begin(), spans.end(), [](const Span &x, const Span &y) { return x.first < y.first; });
  std::vector<Span> merged;
  for (const Span &s : spans) {
    // The <= joins touching spans as well: 0-100, 50-80 and 100-200 end up as the one span 0-200.
    // The max keeps the end at 100 when the shorter 50-80 is met.
    if (!merged.empty() && s.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  return merged;
}

template <typename Pred>
QList<PracticeAnnotation> filtered(const QList<PracticeAnnotation> &list, Pred pred) {
  QList<PracticeAnnotation> out;
  for (const auto &a : list)
    if (pred(a)) out.append(a);
  return out;
}

// Quotes inside a cell are doubled, so a"b is written as "a""b". The cell is taken by value
// because replace edits it in place.
QString quoted(QString cell) { return QLatin1Char('"') + cell.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); }

}  // namespace

std::int64_t annotationDuration(const QList<PracticeAnnotation> &annotations) {
  std::int64_t total = 0;
  for (const Span &s : unionOf(annotations)) total += s.second - s.first;
  return total;
}

std::int64_t annotationIntersection(const QList<PracticeAnnotation> &a, const QList<PracticeAnnotation> &b) {
  const auto ua = unionOf(a);
  const auto ub = unionOf(b);
  std::int64_t total = 0;
  for (const Span &x : ua)
    for (const Span &y : ub) {
      // Spans within one side are disjoint, so no millisecond is counted by two pairs. 0-100
      // against 50-150 gives 100 - 50 = 50; a result of 0 or less means the spans do not overlap.
      const std::int64_t overlap = std::min(x.second, y.second) - std::max(x.first, y.first);
      if (overlap > 0) total += overlap;
    }
  return total;
}

std::map<QString, MemberTimes> memberStatistics(const QList<PracticeAnnotation> &annotations) {
  std::map<QString, MemberTimes> result;
  // An annotation with two members makes a row for both and later counts in full for each of them.
  for (const auto &a : annotations)
    for (const QString &m : a.members()) result.emplace(m, MemberTimes{});
  for (auto &[name, times] : result) {
    const auto mine = filtered(annotations, [&](const PracticeAnnotation &a) { return a.members().contains(name); });
    const auto ofKind = [&](AnnotationKind k) {
      return filtered(mine, [k](const PracticeAnnotation &a) { return a.kind() == k; });
    };
    const auto centers = ofKind(AnnotationKind::center);
    const auto vocals = filtered(mine, [](const PracticeAnnotation &a) { return a.vocal(); });
    times.centerMs = annotationDuration(centers);
    times.soloMs = annotationDuration(ofKind(AnnotationKind::vocalSolo));
    times.rapMs = annotationDuration(ofKind(AnnotationKind::vocalRap));
    times.groupMs = annotationDuration(ofKind(AnnotationKind::vocalGroup));
    // Measured on its own union, not summed from solo, rap and group, so simultaneous vocal spans
    // count once here.
    times.vocalMs = annotationDuration(vocals);
    times.intersectionMs = annotationIntersection(centers, vocals);
  }
  return result;
}

QString annotationsCsv(const QList<PracticeAnnotation> &annotations) {
  QStringList rows;
  rows.append(QStringLiteral("\"kind\",\"start_ms\",\"end_ms\",\"label\",\"members\",\"provenance\",\"source_id\""));
  for (const auto &a : annotations) {
    const QString members = a.members().isEmpty() ? QStringLiteral("unknown") : a.members().join(QLatin1Char(';'));
    const QStringList cells = {annotationKindName(a.kind()), QString::number(a.startMs()), QString::number(a.endMs()),
                               a.label(), members, QStringLiteral("manual"), a.sourceId()};
    QStringList quotedCells;
    for (const QString &c : cells) quotedCells.append(quoted(c));
    rows.append(quotedCells.join(QLatin1Char(',')));
  }
  return rows.join(QStringLiteral("\r\n"));
}
