#pragma once
// The annotation editor's rules and the sheet's texts apart from widgets: the time
// fields, member splitting, the check on "保存", the merge of one source's list into
// the pack's annotations and the export bytes.
#include <cstdint>
#include <optional>
#include <variant>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "features/practice_screen/annotations/annotation_statistics.h"
#include "core/records/practice_annotation.h"

// The pack's main video as an annotation source.
inline const QString kPrimaryAnnotationSource = QStringLiteral("primary");

// The kinds in the editor's order with their labels.
const QList<AnnotationKind> &annotationKinds();
QString annotationKindLabel(AnnotationKind kind);

// ms / 1000 with exactly two decimals: 12345 -> "12.35" (halves away from zero).
QString annotationSecondsText(std::int64_t ms);
// A time field: seconds as a typedDecimal (practice_text.h), finite, x 1000 rounded to
// whole ms (halves away from zero). None for anything else, 1e300 and "0,050" included.
std::optional<std::int64_t> annotationFieldMs(const QString &text);

// Split at "," "，" "、", trimmed, empty pieces and repeats (first one stays) dropped.
QStringList splitAnnotationMembers(const QString &text);

// What the editor holds when "保存" is pressed.
struct AnnotationEditorInput {
  std::optional<PracticeAnnotation> editing;  // none: a new annotation
  AnnotationKind kind = AnnotationKind::note;
  QString label;
  QString start;
  QString end;
  QString members;
  std::int64_t durationMs = 0;
  QString sourceId;
  // The id of a new annotation ("mark_" + epoch microseconds).
  QString newId;
};

inline const QString kAnnotationLabelRequired = QStringLiteral("请填写名称");
inline const QString kAnnotationEditorError = QStringLiteral(
    "检查起止秒数和成员：区间须有效，C位最多两人，独唱/说唱最多一人，合唱至少两人；未知留空。");

// The annotation, or the text to show: kAnnotationLabelRequired under the label field
// or kAnnotationEditorError as the editor's error line. A time field whose text is the
// one the editor started with keeps the stored milliseconds; a start or end within 5 ms
// past the duration (from rounding to two decimals) is the duration.
std::variant<PracticeAnnotation, QString> submitAnnotation(const AnnotationEditorInput &input);

// The start field's and end field's first texts: the edited annotation's times, else the
// position, at most the duration.
QString annotationStartText(const std::optional<PracticeAnnotation> &editing, std::int64_t positionMs,
                            std::int64_t durationMs);
QString annotationEndText(const std::optional<PracticeAnnotation> &editing, std::int64_t positionMs,
                          std::int64_t durationMs);

// The annotations of other sources, in their order, then `list`.
QList<PracticeAnnotation> mergeAnnotations(const QList<PracticeAnnotation> &stored, const QString &sourceId,
                                           const QList<PracticeAnnotation> &list);
// The annotations whose source is `sourceId`, in stored order.
QList<PracticeAnnotation> annotationsOfSource(const QList<PracticeAnnotation> &stored, const QString &sourceId);
// `list` without the entries of `changed`'s id, plus `changed`, sorted by start.
QList<PracticeAnnotation> withAnnotation(const QList<PracticeAnnotation> &list, const PracticeAnnotation &changed);

// The UTF-8 byte-order mark and the CSV text.
QByteArray annotationExportBytes(const QList<PracticeAnnotation> &list);

// The card's lines and a member's statistics line.
QString annotationCardTitle(const PracticeAnnotation &a);
QString annotationCardSubtitle(const PracticeAnnotation &a);
QString memberStatisticsLine(const QString &name, const MemberTimes &times);
