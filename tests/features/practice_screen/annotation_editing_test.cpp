// The annotation editor's fields and check, member splitting, the merge and the export.
#include <gtest/gtest.h>

#include "features/practice_screen/annotations/annotation_editing.h"

namespace {

// Drives the annotation editor's rules with text as a user would type it, then the list functions
// that merge, sort and export the results. fresh() builds the input, submitAnnotation() answers
// with either a PracticeAnnotation or an error text, and made() reduces that answer to an
// optional. Times travel between whole milliseconds and seconds with two decimals, so much of the
// file pins down what that rounding may change and what it must leave alone.
AnnotationEditorInput fresh(AnnotationKind kind, QString start, QString end, QString members = {},
                            std::int64_t duration = 60000) {
  AnnotationEditorInput in;
  in.kind = kind;
  // The padding has to be trimmed on submit: SubmitChecks compares the result with the bare "标签".
  in.label = QStringLiteral(" 标签 ");
  in.start = std::move(start);
  in.end = std::move(end);
  in.members = std::move(members);
  in.durationMs = duration;
  in.sourceId = QStringLiteral("primary");
  in.newId = QStringLiteral("mark_1");
  return in;
}

// Drops the error text, so it suits tests that only ask whether the input passed. Callers that
// dereference the result directly rely on valid input.
std::optional<PracticeAnnotation> made(const AnnotationEditorInput &in) {
  const auto result = submitAnnotation(in);
  if (const auto *a = std::get_if<PracticeAnnotation>(&result)) return *a;
  return std::nullopt;
}

TEST(AnnotationEditing, TimeFields) {
  EXPECT_EQ(annotationSecondsText(12345), "12.35");
  // Halves go up, which has to be done on the milliseconds: the double nearest to 1.005 lies
  // slightly below it and would print as 1.00.
  EXPECT_EQ(annotationSecondsText(1005), "1.01");
  EXPECT_EQ(annotationSecondsText(1004), "1.00");
  EXPECT_EQ(annotationSecondsText(0), "0.00");
  struct Case {
    QString text;
    std::optional<std::int64_t> ms;
  };
  // Input may be finer than two decimals and is rounded to the millisecond, halves up: 1.2345 s is
  // 1234.5 ms and gives 1235. A value such as 1e300 has no 64-bit millisecond count, so it must be
  // refused before any conversion to an integer.
  const std::vector<Case> cases{{"12.35", 12350}, {" 1.2345 ", 1235}, {"1.0005", 1001}, {"0", 0},
                                {"abc", std::nullopt}, {"", std::nullopt}, {"1e300", std::nullopt},
                                {"inf", std::nullopt}, {"nan", std::nullopt}, {"1,5", std::nullopt},
                                // Commas are refused, never read as group separators.
                                {"0,250", std::nullopt}, {"1,500", std::nullopt}, {"12,5", std::nullopt},
                                {"0,050", std::nullopt}, {"1,000.5", std::nullopt}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(annotationFieldMs(c.text), c.ms);
  }
}

TEST(AnnotationEditing, MembersAreSplitTrimmedAndUnique) {
  // Full-width, ideographic and ASCII commas all separate. Blank pieces and the second A are
  // dropped, the order of first appearance stays, and case counts, so B and b are two members.
  EXPECT_EQ(splitAnnotationMembers(QStringLiteral("A，B、A, , ,b")), (QStringList{"A", "B", "b"}));
  EXPECT_TRUE(splitAnnotationMembers(QStringLiteral("  ")).isEmpty());
}

TEST(AnnotationEditing, SubmitChecks) {
  const QString error = kAnnotationEditorError;
  struct Case {
    const char *name;
    AnnotationEditorInput input;
    bool valid;
  };
  // Three rules meet here. Only the note, of the two kinds tried, may start and end at the same
  // point. Member counts depend on the kind: a center takes two but not three, a solo not two, a
  // group not exactly one, though none at all is accepted as unknown. The end may pass the
  // duration by 5 ms: with 60000, 60.005 is accepted and 60.006 is not, and with a duration of 0
  // the 10 ms of "0.01" are already too many.
  std::vector<Case> cases{
      {"note at one point", fresh(AnnotationKind::note, "12.35", "12.35"), true},
      {"movement at one point", fresh(AnnotationKind::movement, "12.35", "12.35"), false},
      {"center with three", fresh(AnnotationKind::center, "1", "2", "A,B,C"), false},
      {"center with two", fresh(AnnotationKind::center, "1", "2", "A,B"), true},
      {"solo with two", fresh(AnnotationKind::vocalSolo, "1", "2", "A、B"), false},
      {"group with one", fresh(AnnotationKind::vocalGroup, "1", "2", "A"), false},
      {"group with none", fresh(AnnotationKind::vocalGroup, "1", "2"), true},
      {"end at the duration", fresh(AnnotationKind::note, "1", "60"), true},
      {"end 1 ms past", fresh(AnnotationKind::note, "1", "60.001"), true},
      {"end 5 ms past", fresh(AnnotationKind::note, "1", "60.005"), true},
      {"end 6 ms past", fresh(AnnotationKind::note, "1", "60.006"), false},
      {"nothing loaded, at 0", fresh(AnnotationKind::note, "0", "0", {}, 0), true},
      {"nothing loaded, later", fresh(AnnotationKind::note, "0", "0.01", {}, 0), false},
      {"huge start", fresh(AnnotationKind::note, "1e300", "1"), false},
      {"letters", fresh(AnnotationKind::note, "x", "1"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = submitAnnotation(c.input);
    if (c.valid) {
      EXPECT_TRUE(std::holds_alternative<PracticeAnnotation>(result));
    } else {
      // An unexpected annotation becomes an empty string, so the case fails on the comparison
      // instead of dereferencing null.
      EXPECT_EQ(std::get_if<QString>(&result) ? *std::get_if<QString>(&result) : QString(), error);
    }
  }
  AnnotationEditorInput blank = fresh(AnnotationKind::note, "1", "1");
  // Spaces alone count as no label, and this is reported with its own text.
  blank.label = QStringLiteral("  ");
  EXPECT_EQ(std::get<QString>(submitAnnotation(blank)), kAnnotationLabelRequired);

  // The slack only admits the input. 60.004 is accepted but stored as 60000, so a saved end does
  // not lie past the duration.
  const PracticeAnnotation a = *made(fresh(AnnotationKind::note, "12.35", "60.004"));
  EXPECT_EQ(a, PracticeAnnotation("mark_1", AnnotationKind::note, 12350, 60000, "标签", "primary", {}));
}

TEST(AnnotationEditing, APointNoteAtTheEndOfTheVideoSavesWithItsFieldsUntouched) {
  // Durations whose two-decimal text rounds down, exactly and up; the player's position at
  // the end and up to 9 ms past it.
  for (const std::int64_t duration : {12340, 12345, 12349}) {
    for (std::int64_t past = 0; past <= 9; ++past) {
      SCOPED_TRACE(std::to_string(duration) + " + " + std::to_string(past));
      const std::int64_t position = duration + past;
      // The position has to be limited to the duration before it is formatted. For 12340 + 9 the
      // raw position would read "12.35", which is 12350 ms, 10 past the end and refused. For a
      // duration of 12345 the limited text is also "12.35", 5 ms past, which the slack admits and
      // submit pulls back to 12345.
      AnnotationEditorInput in = fresh(AnnotationKind::note, annotationStartText(std::nullopt, position, duration),
                                       annotationEndText(std::nullopt, position, duration), {}, duration);
      const std::optional<PracticeAnnotation> a = made(in);
      ASSERT_TRUE(a.has_value());
      EXPECT_EQ(a->startMs(), duration);
      EXPECT_EQ(a->endMs(), duration);
    }
  }
  // The slack is the rounding's: a start typed 6 ms past the end still fails.
  EXPECT_FALSE(made(fresh(AnnotationKind::note, "12.351", "12.35", {}, 12345)));
  EXPECT_EQ(made(fresh(AnnotationKind::note, "12.35", "12.35", {}, 12345))->startMs(), 12345);
}

TEST(AnnotationEditing, EditingOnlyTheLabelKeepsTheStoredTimes) {
  const PracticeAnnotation old("mark_7", AnnotationKind::center, 12345, 20006, "旧", "angle_1", {"A"});
  AnnotationEditorInput in;
  in.editing = old;
  in.kind = old.kind();
  in.label = QStringLiteral("新");
  // With an annotation to edit, the texts come from its stored times and the position of 0 plays
  // no part.
  in.start = annotationStartText(old, 0, 60000);
  in.end = annotationEndText(old, 0, 60000);
  in.members = QStringLiteral("A");
  in.durationMs = 20006;
  // Differs from the mark's own source, because an edit must keep "angle_1" and the id "mark_7".
  in.sourceId = QStringLiteral("primary");
  EXPECT_EQ(in.start, "12.35");
  // Parsed afresh, "12.35" would move the start from 12345 to 12350. A field whose text still
  // equals that of the stored time keeps the stored milliseconds; once the text differs, as with
  // 12.36 below, the typed value counts.
  EXPECT_EQ(*made(in), PracticeAnnotation("mark_7", AnnotationKind::center, 12345, 20006, "新", "angle_1", {"A"}));
  in.start = QStringLiteral("12.36");
  EXPECT_EQ(made(in)->startMs(), 12360);
}

TEST(AnnotationEditing, ListsMergeAndExport) {
  const PracticeAnnotation main1("m1", AnnotationKind::note, 5000, 5000, "主", "primary", {});
  const PracticeAnnotation angle1("a1", AnnotationKind::note, 3000, 3000, "机位", "angle", {});
  const PracticeAnnotation main2("m2", AnnotationKind::note, 1000, 1000, "主2", "primary", {});
  const QList<PracticeAnnotation> stored{main1, angle1, main2};
  EXPECT_EQ(annotationsOfSource(stored, "primary"), (QList<PracticeAnnotation>{main1, main2}));
  const PracticeAnnotation angle2("a2", AnnotationKind::note, 100, 100, "新", "angle", {});
  // The given list replaces everything stored for its source. Other sources come first in their
  // stored order, and nothing is sorted by time: angle2 at 100 ms follows main1 at 5000.
  EXPECT_EQ(mergeAnnotations(stored, "angle", {angle2, angle1}),
            (QList<PracticeAnnotation>{main1, main2, angle2, angle1}));

  // An edit replaces and re-sorts.
  const PracticeAnnotation moved("m1", AnnotationKind::note, 0, 0, "主", "primary", {});
  // The match is by id, so the old m1 disappears, and the new one at 0 ms sorts ahead of main2 at
  // 1000.
  EXPECT_EQ(withAnnotation({main2, main1}, moved), (QList<PracticeAnnotation>{moved, main2}));

  const PracticeAnnotation tricky("x", AnnotationKind::center, 1000, 2500, "副歌, \"高音\"\n第二行", "primary",
                                  {"小明", "B"});
  const QByteArray bytes = annotationExportBytes({tricky});
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  // Past the three bytes of the UTF-8 mark, the export is the plain CSV text.
  EXPECT_EQ(bytes.mid(3), annotationsCsv({tricky}).toUtf8());
  // A field with a comma, quote or line break is wrapped in quotes, its inner quotes are doubled
  // and the line break stays as it is.
  EXPECT_TRUE(bytes.contains(QStringLiteral("\"副歌, \"\"高音\"\"\n第二行\"").toUtf8()));
  EXPECT_FALSE(bytes.endsWith("\n"));
}

TEST(AnnotationEditing, CardAndStatisticsTexts) {
  const PracticeAnnotation a("x", AnnotationKind::vocalGroup, 1000, 2500, "合", "primary", {"A", "B"});
  EXPECT_EQ(annotationCardTitle(a), "合唱 · 合");
  EXPECT_EQ(annotationCardSubtitle(a), "1.00–2.50 秒 · A、B");
  EXPECT_EQ(annotationCardSubtitle(PracticeAnnotation("y", AnnotationKind::note, 0, 0, "n", "primary", {})),
            "0.00–0.00 秒 · 成员未知");
  EXPECT_EQ(memberStatisticsLine("A", MemberTimes{1500, 0, 0, 1500, 1500, 1000}),
            "A：C位 1.50秒；独唱 0.00秒；说唱 0.00秒；合唱 1.50秒；演唱去重 1.50秒；C位且演唱 1.00秒");
}

}  // namespace
