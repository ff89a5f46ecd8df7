/*
 * Turns the editor's texts into a checked annotation and annotations back into display text,
 * without widgets or stored state. Times are whole milliseconds inside and seconds with two
 * decimals on screen, and much of the care here goes into that lossy step. The list functions
 * leave their inputs alone and return new lists: annotationsOfSource takes out one source's
 * entries, withAnnotation changes one of them, and mergeAnnotations puts the result back among the
 * other sources.
 */
#include "features/practice_screen/annotations/annotation_editing.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QRegularExpression>

#include "core/rounding.h"
#include "features/practice_screen/support/practice_text.h"

namespace {

// Rounding an end to two decimals moves it by at most 5 ms.
constexpr std::int64_t kRoundingSlackMs = 5;

std::optional<std::int64_t> fieldMs(const QString &text, const QString &initial, std::optional<std::int64_t> stored) {
  // Parsing the shown text would shift an untouched time: 12345 ms is displayed as 12.35 and would
  // come back as 12350. The comparison is exact, so even 12.350 counts as an edit.
  if (stored && text == initial) return stored;
  return annotationFieldMs(text);
}

}  // namespace

const QList<AnnotationKind> &annotationKinds() {
  static const QList<AnnotationKind> kinds{AnnotationKind::note,     AnnotationKind::musicSection,
                                           AnnotationKind::movement, AnnotationKind::center,
                                           AnnotationKind::vocalSolo, AnnotationKind::vocalRap,
                                           AnnotationKind::vocalGroup};
  return kinds;
}

QString annotationKindLabel(AnnotationKind kind) {
  switch (kind) {
    case AnnotationKind::note: return QStringLiteral("动作备注");
    case AnnotationKind::musicSection: return QStringLiteral("音乐段落 / Break");
    case AnnotationKind::movement: return QStringLiteral("元素 / 难点");
    case AnnotationKind::center: return QStringLiteral("C位");
    case AnnotationKind::vocalSolo: return QStringLiteral("独唱");
    case AnnotationKind::vocalRap: return QStringLiteral("说唱");
    case AnnotationKind::vocalGroup: return QStringLiteral("合唱");
  }
  // Reached only by a value outside the cases above, which a cast from an integer can produce.
  return {};
}

QString annotationSecondsText(std::int64_t ms) {
  // Whole hundredths first, halves away from zero, so 12345 ms gives 12.35 exactly.
  const std::int64_t hundredths = ms >= 0 ? (ms + 5) / 10 : -((-ms + 5) / 10);
  const std::int64_t whole = hundredths / 100;
  const std::int64_t part = std::abs(hundredths % 100);
  // Integer division drops the sign when the whole part is zero: -50 ms gives -5 hundredths, whole
  // 0 and part 5, and needs the sign added to read -0.05.
  const QString sign = hundredths < 0 && whole == 0 ? QStringLiteral("-") : QString();
  return sign + QString::number(whole) + QStringLiteral(".") + QStringLiteral("%1").arg(part, 2, 10, QChar('0'));
}

std::optional<std::int64_t> annotationFieldMs(const QString &text) {
  const std::optional<double> seconds = typedDecimal(text);
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  // Beyond this a millisecond count means nothing for a video and could overflow.
  if (std::fabs(*seconds) > 1e12) return std::nullopt;
  // Rounded because the product of a decimal fraction can land just below the whole millisecond,
  // where truncation would lose one.
  return roundToInt64(*seconds * 1000);
}

QStringList splitAnnotationMembers(const QString &text) {
  static const QRegularExpression separators(QStringLiteral("[,，、]"));
  QStringList members;
  for (const QString &piece : text.split(separators)) {
    const QString name = piece.trimmed();
    // The text "A，B, A、" gives the pieces A, B, A and an empty one, and so the members A and B.
    if (!name.isEmpty() && !members.contains(name)) members << name;
  }
  return members;
}

QString annotationStartText(const std::optional<PracticeAnnotation> &editing, std::int64_t positionMs,
                            std::int64_t durationMs) {
  // A player may report a position a few ms past the end of its video.
  return annotationSecondsText(editing ? editing->startMs() : std::min(positionMs, durationMs));
}

QString annotationEndText(const std::optional<PracticeAnnotation> &editing, std::int64_t positionMs,
                          std::int64_t durationMs) {
  // The same fallback as for the start, so a new annotation begins as a point at the current
  // position.
  return annotationSecondsText(editing ? editing->endMs() : std::min(positionMs, durationMs));
}

// Checks in a fixed order and returns the first problem; a blank label therefore hides a bad time
// until it is filled in.
std::variant<PracticeAnnotation, QString> submitAnnotation(const AnnotationEditorInput &in) {
  const QString label = in.label.trimmed();
  if (label.isEmpty()) return kAnnotationLabelRequired;
  const std::optional<PracticeAnnotation> &old = in.editing;
  // The zeros do not matter: with an edited annotation they are ignored, and without one there is
  // no stored value, so the text is always parsed.
  std::optional<std::int64_t> start =
      fieldMs(in.start, annotationStartText(old, 0, 0), old ? std::optional(old->startMs()) : std::nullopt);
  std::optional<std::int64_t> end =
      fieldMs(in.end, annotationEndText(old, 0, 0), old ? std::optional(old->endMs()) : std::nullopt);
  if (!start || !end) return kAnnotationEditorError;
  // Both fields, or a point note at the end would start after its clamped end.
  for (std::optional<std::int64_t> *time : {&start, &end}) {
    // With a duration of 12345 ms, a typed 12.35 is 12350, 5 ms over, and becomes 12345; 12.36 is
    // 15 ms over and is refused below if it is the end.
    if (**time > in.durationMs && **time - in.durationMs <= kRoundingSlackMs) *time = in.durationMs;
  }
  if (*end > in.durationMs) return kAnnotationEditorError;
  try {
    // An edited annotation keeps its id and source, so withAnnotation replaces the old entry
    // instead of adding a second one. The constructor signals values it refuses by throwing, which
    // becomes the general message.
    return PracticeAnnotation(old ? old->id() : in.newId, in.kind, *start, *end, label,
                              old ? old->sourceId() : in.sourceId, splitAnnotationMembers(in.members));
  } catch (const std::invalid_argument &) {
    return kAnnotationEditorError;
  }
}

// The given list replaces everything stored for the source, so an empty list removes that source's
// annotations. The entries of the list are not checked against the source id.
QList<PracticeAnnotation> mergeAnnotations(const QList<PracticeAnnotation> &stored, const QString &sourceId,
                                           const QList<PracticeAnnotation> &list) {
  QList<PracticeAnnotation> merged;
  for (const PracticeAnnotation &a : stored) {
    if (a.sourceId() != sourceId) merged.append(a);
  }
  merged.append(list);
  return merged;
}

QList<PracticeAnnotation> annotationsOfSource(const QList<PracticeAnnotation> &stored, const QString &sourceId) {
  QList<PracticeAnnotation> list;
  for (const PracticeAnnotation &a : stored) {
    if (a.sourceId() == sourceId) list.append(a);
  }
  return list;
}

QList<PracticeAnnotation> withAnnotation(const QList<PracticeAnnotation> &list, const PracticeAnnotation &changed) {
  QList<PracticeAnnotation> next;
  for (const PracticeAnnotation &a : list) {
    if (a.id() != changed.id()) next.append(a);
  }
  next.append(changed);
  // The sort is stable and the changed entry was appended last, so among equal starts it comes
  // after the others: editing A in A, B, both at 1000 ms, gives B, A.
  std::stable_sort(next.begin(), next.end(),
                   [](const PracticeAnnotation &x, const PracticeAnnotation &y) { return x.startMs() < y.startMs(); });
  return next;
}

QByteArray annotationExportBytes(const QList<PracticeAnnotation> &list) {
  // The byte-order mark lets spreadsheet programs recognise the text as UTF-8, which the Chinese
  // labels depend on.
  return QByteArray("\xEF\xBB\xBF", 3) + annotationsCsv(list).toUtf8();
}

QString annotationCardTitle(const PracticeAnnotation &a) {
  return annotationKindLabel(a.kind()) + QStringLiteral(" · ") + a.label();
}

QString annotationCardSubtitle(const PracticeAnnotation &a) {
  const QString members = a.members().isEmpty() ? QStringLiteral("成员未知") : a.members().join(QStringLiteral("、"));
  return annotationSecondsText(a.startMs()) + QStringLiteral("–") + annotationSecondsText(a.endMs()) +
         QStringLiteral(" 秒 · ") + members;
}

QString memberStatisticsLine(const QString &name, const MemberTimes &t) {
  return name + QStringLiteral("：C位 ") + annotationSecondsText(t.centerMs) + QStringLiteral("秒；独唱 ") +
         annotationSecondsText(t.soloMs) + QStringLiteral("秒；说唱 ") + annotationSecondsText(t.rapMs) +
         QStringLiteral("秒；合唱 ") + annotationSecondsText(t.groupMs) + QStringLiteral("秒；演唱去重 ") +
         annotationSecondsText(t.vocalMs) + QStringLiteral("秒；C位且演唱 ") + annotationSecondsText(t.intersectionMs) +
         QStringLiteral("秒");
}
