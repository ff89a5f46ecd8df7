/*
 * Pins down what makes an annotation valid and the figures worked out from a list of them.
 * Construction comes first, with the exact message for rejected input, then the JSON form, where
 * malformed input raises JsonReadError. The statistics tests build their lists through a small
 * helper and expect times taken over merged spans, so overlapping stretches count once. The last
 * test fixes the CSV text down to its quotes and line ends. The tests share no changing state but
 * the helper's id counter, and none depends on its value, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "features/practice_screen/annotations/annotation_statistics.h"

namespace {

using K = AnnotationKind;

// Gives each annotation a fresh id (m1, m2 and so on), so a list built here has no repeated ids.
// Label and source default to valid values, which leaves kind, bounds and members to the test.
PracticeAnnotation make(K kind, std::int64_t start, std::int64_t end, QStringList members = {},
                        QString label = QStringLiteral("x")) {
  static int counter = 0;
  return PracticeAnnotation(QStringLiteral("m%1").arg(++counter), kind, start, end, label, QStringLiteral("primary"),
                            members);
}

const QString A = QStringLiteral("A");
const QString B = QStringLiteral("B");

}  // namespace

TEST(PracticeAnnotation, Rules) {
  struct Case {
    QString id;
    K kind;
    std::int64_t start, end;
    QString label;
    QString source;
    QStringList members;
    const char *error;  // nullptr: valid
  };
  const QString id = QStringLiteral("m"), p = QStringLiteral("primary"), x = QStringLiteral("x");
  // A note may have no length (5 to 5), while a movement may not. Members are compared with case,
  // so A and "a" are two people but A and A is a duplicate. The last row breaks the bounds (1 to
  // 1) and repeats a member, and the bounds message wins.
  const Case cases[] = {
      {id, K::note, 5, 5, x, p, {}, nullptr},
      {id, K::movement, 5, 5, x, p, {}, "Invalid annotation bounds or label"},
      {id, K::note, 0, 1, QStringLiteral("   "), p, {}, "Invalid annotation bounds or label"},
      {QString(), K::note, 0, 1, x, p, {}, "Invalid annotation bounds or label"},
      {id, K::note, 0, 1, x, QString(), {}, "Invalid annotation bounds or label"},
      {id, K::note, -1, 1, x, p, {}, "Invalid annotation bounds or label"},
      {id, K::note, 2, 1, x, p, {}, "Invalid annotation bounds or label"},
      {id, K::center, 0, 1, x, p, {A, QStringLiteral(" ")}, "Invalid members"},
      {id, K::center, 0, 1, x, p, {A, A}, "Invalid members"},
      {id, K::center, 0, 1, x, p, {A, QStringLiteral("a")}, nullptr},
      {id, K::center, 0, 1, x, p, {A, B, QStringLiteral("C")}, "At most two centers"},
      {id, K::vocalSolo, 0, 1, x, p, {A, B}, "Solo/rap attribution must be a single member or unknown"},
      {id, K::vocalRap, 0, 1, x, p, {A, B}, "Solo/rap attribution must be a single member or unknown"},
      {id, K::vocalSolo, 0, 1, x, p, {A}, nullptr},
      {id, K::vocalGroup, 0, 1, x, p, {A}, "A group needs two members or unknown"},
      {id, K::vocalGroup, 0, 1, x, p, {}, nullptr},
      {id, K::vocalGroup, 0, 1, x, p, {A, B}, nullptr},
      // The first broken rule decides the message.
      {id, K::vocalGroup, 1, 1, x, p, {A, A}, "Invalid annotation bounds or label"},
  };
  for (const Case &c : cases) {
    const std::string where = annotationKindName(c.kind).toStdString() + " " + c.members.join(',').toStdString();
    if (!c.error) {
      EXPECT_NO_THROW(PracticeAnnotation(c.id, c.kind, c.start, c.end, c.label, c.source, c.members)) << where;
      continue;
    }
    // Caught by hand instead of with EXPECT_THROW, because the message has to match as well as the
    // type. Reaching ADD_FAILURE means that the constructor accepted a bad row.
    try {
      PracticeAnnotation(c.id, c.kind, c.start, c.end, c.label, c.source, c.members);
      ADD_FAILURE() << where;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.error) << where;
    }
  }
}

TEST(PracticeAnnotation, JsonForm) {
  // The input leaves out sourceId, which falls back to "primary" and is then written out. The
  // spaces around the label survive, although a label of nothing but spaces is rejected.
  const PracticeAnnotation a = PracticeAnnotation::fromJson(parseJson(std::string_view(
      R"({"id":"m","kind":"vocalGroup","startMs":0,"endMs":10,"label":" 合唱 ","members":["甲","乙"]})")));
  EXPECT_EQ(a.sourceId(), QStringLiteral("primary"));
  EXPECT_TRUE(a.vocal());
  EXPECT_EQ(dumpJson(a.toJson()),
            R"({"id":"m","kind":"vocalGroup","startMs":0,"endMs":10,"label":" 合唱 ","sourceId":"primary","members":["甲","乙"]})");
  // One fault each: an unknown kind, a start written as 0.0 instead of an integer, no endMs, a
  // member that is a number, and a sourceId that is a number.
  for (const char *bad : {R"({"id":"m","kind":"solo","startMs":0,"endMs":10,"label":"x"})",
                          R"({"id":"m","kind":"note","startMs":0.0,"endMs":10,"label":"x"})",
                          R"({"id":"m","kind":"note","startMs":0,"label":"x"})",
                          R"({"id":"m","kind":"note","startMs":0,"endMs":10,"label":"x","members":[1]})",
                          R"({"id":"m","kind":"note","startMs":0,"endMs":10,"label":"x","sourceId":2})"})
    EXPECT_THROW(PracticeAnnotation::fromJson(parseJson(std::string_view(bad))), JsonReadError) << bad;
}

TEST(AnnotationStatistics, MeasuresPerMember) {
  const QList<PracticeAnnotation> list = {
      make(K::center, 0, 1000, {A}), make(K::center, 500, 2000, {A}), make(K::vocalGroup, 1500, 3000, {A, B}),
      make(K::note, 0, 9000, {B}),   make(K::movement, 0, 9000, {}),
  };
  const auto stats = memberStatistics(list);
  ASSERT_EQ(stats.size(), 2u);
  // The centers 0-1000 and 500-2000 merge into 0-2000, so 2000 and not 2500. The group runs
  // 1500-3000, and it meets the merged center in 1500-2000, which gives 500.
  EXPECT_EQ(stats.at(A), (MemberTimes{.centerMs = 2000, .groupMs = 1500, .vocalMs = 1500, .intersectionMs = 500}));
  // B is also named on a 9000 ms note, which adds nothing to these times.
  EXPECT_EQ(stats.at(B), (MemberTimes{.groupMs = 1500, .vocalMs = 1500}));

  // Spans that touch add up in full. In the next check 500-700 lies inside 0-1000 and the note has
  // no length, so the answer stays 1000.
  EXPECT_EQ(annotationDuration({make(K::movement, 0, 1000), make(K::movement, 1000, 2000)}), 2000);
  EXPECT_EQ(annotationDuration({make(K::movement, 500, 700), make(K::movement, 0, 1000), make(K::note, 3, 3)}), 1000);
  // The shared parts are 500-1000 and 2000-2500, 500 ms each.
  EXPECT_EQ(annotationIntersection({make(K::movement, 0, 1000), make(K::movement, 2000, 3000)},
                                   {make(K::movement, 500, 2500)}),
            1000);

  // Solo and rap are measured apart, overlaps of vocals counted once; names sort by code unit.
  const auto mixed = memberStatistics({make(K::vocalSolo, 0, 1000, {B}), make(K::vocalRap, 500, 1500, {B}),
                                       make(K::center, 0, 10, {QStringLiteral("a")})});
  // Solo 0-1000 and rap 500-1500 keep 1000 each, but together they cover 0-1500, so vocalMs is
  // 1500 and not 2000.
  EXPECT_EQ(mixed.at(B), (MemberTimes{.soloMs = 1000, .rapMs = 1000, .vocalMs = 1500}));
  EXPECT_EQ(mixed.begin()->first, B);  // "B" before "a"
}

TEST(AnnotationsCsv, QuotesEveryCellAndJoinsRowsWithCrLf) {
  // With no annotations the header still comes out, and no line break follows it.
  EXPECT_EQ(annotationsCsv({}), QStringLiteral(R"("kind","start_ms","end_ms","label","members","provenance","source_id")"));
  const QList<PracticeAnnotation> list = {
      PracticeAnnotation(QStringLiteral("m1"), K::center, 0, 1500, QStringLiteral("他说\"好\", 再来\n一次"),
                         QStringLiteral("angle_1"), {A, B}),
      make(K::note, 7, 7),
  };
  // Quotes inside a cell are doubled, while its comma and bare line feed stay as they are. Members
  // are joined with a semicolon, and an empty list is written as "unknown". CR LF stands between
  // rows and not after the last.
  EXPECT_EQ(annotationsCsv(list).toUtf8(),
            QByteArray("\"kind\",\"start_ms\",\"end_ms\",\"label\",\"members\",\"provenance\",\"source_id\"\r\n"
                       "\"center\",\"0\",\"1500\",\"他说\"\"好\"\", 再来\n一次\",\"A;B\",\"manual\",\"angle_1\"\r\n"
                       "\"note\",\"7\",\"7\",\"x\",\"unknown\",\"manual\",\"primary\""));
}
