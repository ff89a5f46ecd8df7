/*
 * Checks the rules a practice take and its recording clock correlation enforce, the time mapping
 * they produce, and the reading and writing of take rows as JSON. The helpers supply one valid set
 * of fields or one valid row, and a test alters a single part of it, so a refusal can be traced to
 * that part. Refusals share the type std::invalid_argument, so the tests compare the message text
 * to tell which rule fired. Times are in milliseconds on the take and in microseconds on the
 * correlation and mapping.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/records/practice_take_dto.h"

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// The numbers matter beyond being valid: the mapping test derives its expected positions from the
// start of 10000 ms and the speed of 0.5. Fields not set here keep their defaults, among them no
// alignment and no manual offset.
PracticeTake::Fields takeFields() {
  return {.id = QStringLiteral("take_1_0"),
          .packId = QStringLiteral("p"),
          .videoPath = QStringLiteral("/t.mp4"),
          .referencePath = QStringLiteral("/r.mp4"),
          .createdAt = *LocalDateTime::fromFields(2024, 1, 2, 3, 4, 5),
          .referenceStartMs = 10000,
          .referenceEndMs = 20000,
          .referenceSpeed = 0.5};
}

// The speed has to equal the one in takeFields, otherwise a take refuses this alignment.
// displayHostUs is 1 because 0 is refused.
RecordingAlignment::Fields alignmentFields() {
  return {.captureHostUs = 1'000'000,
          .fileFirstFrameUs = 40'000,
          .referenceAtCaptureUs = 9'000'000,
          .sampleHostUs = 3'000'000,
          .sampleReferenceUs = 10'000'000,
          .displayPositionUs = 0,
          .displayHostUs = 1,
          .referenceSpeed = 0.5};
}

Json row(const char *text) { return parseJson(std::string_view(text)); }

// The closing brace is left out on purpose; rowWith adds it. Optional keys are absent, which lets
// ReadsRows observe the defaults.
constexpr const char *kRow =
    R"({"id":"take_1","packId":"p","videoPath":"/t.mp4","referencePath":"/r.mp4","createdAt":"2024-01-02T03:04:05","referenceStartMs":0,"referenceEndMs":5,"referenceSpeed":1)";

// Merges the members of `extra`, which must be a JSON object, over the base row. A key already
// present is replaced, so {"id":5} gives a row with one id of the wrong type and not a duplicate
// key.
Json rowWith(const char *extra) {
  Json r = row((std::string(kRow) + "}").c_str());
  const Json more = row(extra);
  for (const auto &[k, v] : more.items()) r[k] = v;
  return r;
}

}  // namespace

TEST(PracticeTake, Rules) {
  struct Case {
    // A plain function pointer takes only lambdas without captures, so each change works from its
    // argument alone.
    void (*change)(PracticeTake::Fields &);
    bool valid;
  };
  // Ids pass with ASCII letters, digits, '-' and '_'; a space, dot, slash, non-ASCII text or an
  // empty id is refused. A range may be empty (end equal to start), but an end 1 ms before the
  // start is refused.
  const Case cases[] = {
      {[](PracticeTake::Fields &) {}, true},
      {[](PracticeTake::Fields &f) { f.id = QStringLiteral("take 1"); }, false},
      {[](PracticeTake::Fields &f) { f.id = QStringLiteral("take.1"); }, false},
      {[](PracticeTake::Fields &f) { f.id = QStringLiteral("a/b"); }, false},
      {[](PracticeTake::Fields &f) { f.id = QStringLiteral("镜头"); }, false},
      {[](PracticeTake::Fields &f) { f.id = QString(); }, false},
      {[](PracticeTake::Fields &f) { f.id = QStringLiteral("Take-9_x"); }, true},
      {[](PracticeTake::Fields &f) { f.referenceEndMs = f.referenceStartMs; }, true},
      {[](PracticeTake::Fields &f) { f.referenceEndMs = f.referenceStartMs - 1; }, false},
      {[](PracticeTake::Fields &f) { f.referenceStartMs = -1; }, false},
      {[](PracticeTake::Fields &f) { f.referenceSpeed = 0; }, false},
      {[](PracticeTake::Fields &f) { f.referenceSpeed = std::nan(""); }, false},
      {[](PracticeTake::Fields &f) { f.referenceSpeed = 1e-320; }, false},  // 1 / speed is infinite
      {[](PracticeTake::Fields &f) { f.manualOffsetSec = std::numeric_limits<double>::infinity(); }, false},
      {[](PracticeTake::Fields &f) { f.manualOffsetSec = 1e300; }, false},  // no millisecond integer
      {[](PracticeTake::Fields &f) { f.alignment = RecordingAlignment(alignmentFields()); }, true},
      {[](PracticeTake::Fields &f) {
         auto a = alignmentFields();
         // The sample moves along with the speed: 9_000_000 + 2_000_000 x 0.502 = 10_004_000. The
         // alignment is therefore consistent in itself, and the refusal comes from the take, whose
         // own speed is 0.5.
         a.referenceSpeed = 0.502;
         a.sampleReferenceUs = 10'004'000;
         f.alignment = RecordingAlignment(a);
       },
       false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    PracticeTake::Fields f = takeFields();
    // The change runs outside the try block, so building a RecordingAlignment in it must succeed;
    // only the take's constructor may throw.
    cases[i].change(f);
    if (cases[i].valid) {
      EXPECT_NO_THROW(PracticeTake{f}) << i;
    } else {
      try {
        PracticeTake{f};
        ADD_FAILURE() << i;
      } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Invalid take metadata") << i;
      }
    }
  }
}

TEST(PracticeTake, MapsReferenceTimeToTakeTime) {
  const PracticeTake take(takeFields());
  EXPECT_EQ(take.automaticOffsetUs(), 0);
  // (12000 - 10000) / 0.5 = 4000 ms: the distance from the reference start, stretched by the
  // slower playback.
  EXPECT_EQ(take.mappedPosition(milliseconds(12000)), milliseconds(4000));
  const PracticeTake shifted = take.copyWith({.manualOffsetSec = 0.25});
  EXPECT_EQ(shifted.mappedPosition(milliseconds(12000)), milliseconds(4250));
  PracticeTake::Fields unknown = takeFields();
  // With an unknown alignment the start and the speed play no part; the position is passed through
  // and only the manual offset is added: 12000 + 250 = 12250 ms.
  unknown.alignmentKnown = false;
  unknown.manualOffsetSec = 0.25;
  EXPECT_EQ(PracticeTake(unknown).mappedPosition(milliseconds(12000)), milliseconds(12250));
  // The manual offset is rounded to whole milliseconds, halves away from zero.
  EXPECT_EQ(take.copyWith({.manualOffsetSec = -0.0015}).mappedPosition(milliseconds(12000)), microseconds(3'998'000));

  PracticeTake::Fields aligned = takeFields();
  aligned.alignment = RecordingAlignment(alignmentFields());
  const PracticeTake withClock(aligned);
  // 40000 + (10_000_000 - 9_000_000) / 0.5
  EXPECT_EQ(withClock.automaticOffsetUs(), 2'040'000);
  // The scale is 1 / 0.5 = 2. The start of 10000 ms contributes -10_000_000 x 2 us, and the
  // automatic offset is added to that.
  EXPECT_EQ(withClock.mapping(), TimeMapping(2.0, microseconds(-20'000'000 + 2'040'000)));
  // 12_000_000 x 2 - 17_960_000 = 6_040_000 us.
  EXPECT_EQ(withClock.mappedPosition(milliseconds(12000)), microseconds(6'040'000));
}

TEST(PracticeTake, CopyWithKeepsIdentityAndChecksAgain) {
  const PracticeTake take(takeFields());
  const PracticeTake copy = take.copyWith({.referenceMirrored = true, .videoPath = QStringLiteral("/n.mp4")});
  EXPECT_EQ(copy.videoPath(), QStringLiteral("/n.mp4"));
  EXPECT_TRUE(copy.referenceMirrored());
  EXPECT_EQ(copy.id(), take.id());
  EXPECT_EQ(copy.referenceSpeed(), take.referenceSpeed());
  // Only the end is given, yet it is checked against the start of 10000 ms kept from the original,
  // so a copy cannot get round the constructor's rules.
  EXPECT_THROW(take.copyWith({.referenceEndMs = 9999}), std::invalid_argument);
}

TEST(RecordingAlignment, Rules) {
  // Moves only the sampled reference time, so the distance from the predicted position is the one
  // thing under test.
  auto at = [](std::int64_t sampleReferenceUs) {
    auto f = alignmentFields();
    f.sampleReferenceUs = sampleReferenceUs;
    return f;
  };
  // Predicted sample position: 9_000_000 + 2_000_000 x 0.5 = 10_000_000.
  EXPECT_NO_THROW(RecordingAlignment(at(10'002'000)));
  // The tolerance is 2000 us in both directions and includes its ends; the loop below goes 1 us
  // past each end.
  EXPECT_NO_THROW(RecordingAlignment(at(9'998'000)));
  for (std::int64_t off : {10'002'001LL, 9'997'999LL}) {
    try {
      RecordingAlignment{at(off)};
      ADD_FAILURE() << off;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Reference timebase changed during correlation");
    }
  }
  // These field checks must come before the drift check. With captureHostUs = 0 the prediction
  // becomes 9_000_000 + 3_000_000 x 0.5 = 10_500_000, which is also far out of tolerance, but the
  // message expected is the one for invalid fields.
  for (auto change : std::initializer_list<void (*)(RecordingAlignment::Fields &)>{
           [](auto &f) { f.captureHostUs = 0; }, [](auto &f) { f.fileFirstFrameUs = -1; },
           [](auto &f) { f.sampleHostUs = f.captureHostUs - 1; }, [](auto &f) { f.referenceSpeed = 0; },
           [](auto &f) { f.referenceSpeed = std::numeric_limits<double>::infinity(); },
           [](auto &f) { f.displayHostUs = 0; }}) {
    auto f = alignmentFields();
    change(f);
    try {
      RecordingAlignment{f};
      ADD_FAILURE();
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Invalid recording clock correlation");
    }
  }
  // Extreme stored values give errors, not wrapped arithmetic.
  auto huge = alignmentFields();
  huge.referenceAtCaptureUs = std::numeric_limits<std::int64_t>::max();
  EXPECT_THROW(RecordingAlignment{huge}, std::invalid_argument);
  EXPECT_THROW(RecordingAlignment(alignmentFields()).offsetFor(std::numeric_limits<std::int64_t>::min()),
               std::invalid_argument);
}

TEST(TimeMapping, ScaleRuleAndRounding) {
  // NaN needs its own case because a test such as `scale <= 0` is false for it.
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    try {
      TimeMapping(bad, microseconds(0));
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Invalid argument (scale): must be finite and positive");
    }
  }
  // The product is rounded before the offset is added, with halves going away from zero in both
  // signs.
  EXPECT_EQ(TimeMapping(0.5, microseconds(10)).targetTime(microseconds(3)), microseconds(12));    // 1.5 -> 2
  EXPECT_EQ(TimeMapping(0.5, microseconds(10)).targetTime(microseconds(-3)), microseconds(8));    // -1.5 -> -2
  // A product beyond 64 bits stops at the largest value instead of wrapping to a negative time.
  EXPECT_EQ(TimeMapping(4.0, microseconds(0)).targetTime(microseconds(std::numeric_limits<std::int64_t>::max())),
            microseconds(std::numeric_limits<std::int64_t>::max()));
}

TEST(PracticeTakeDto, ReadsRows) {
  const PracticeTake plain = PracticeTakeDto::decode(rowWith("{}"));
  EXPECT_FALSE(plain.referenceMirrored());
  EXPECT_TRUE(plain.selfieMirrored());
  EXPECT_TRUE(plain.alignmentEstimated());
  EXPECT_TRUE(plain.alignmentKnown());
  EXPECT_EQ(plain.manualOffsetSec(), 0.0);
  // The row holds the integer 1, which is accepted where a real number is expected. The reverse
  // does not hold: 1.0 for referenceStartMs is a read error below.
  EXPECT_EQ(plain.referenceSpeed(), 1.0);
  // An alignment that is no object counts as absent, while an object with missing members or an
  // unknown version is refused.
  EXPECT_FALSE(PracticeTakeDto::decode(rowWith(R"({"alignment":"x"})")).alignment().has_value());
  // Encoding writes the defaults out, gives whole reals a ".0", adds milliseconds to createdAt,
  // and omits the alignment when there is none.
  EXPECT_EQ(dumpJson(PracticeTakeDto::encode(plain)),
            R"({"id":"take_1","packId":"p","videoPath":"/t.mp4","referencePath":"/r.mp4","createdAt":"2024-01-02T03:04:05.000",)"
            R"("referenceStartMs":0,"referenceEndMs":5,"referenceSpeed":1.0,"referenceMirrored":false,"selfieMirrored":true,)"
            R"("alignmentEstimated":true,"alignmentKnown":true,"manualOffsetSec":0.0})");

  const char *alignment =
      R"("captureHostUs":1,"fileFirstFrameUs":0,"referenceAtCaptureUs":0,"referenceSpeed":1,"sampleHostUs":1,"sampleReferenceUs":0,"displayPositionUs":0,"displayHostUs":1)";
  // `head` goes before the other members, so it needs its own trailing comma; an empty head yields
  // an alignment without a version.
  const auto withAlignment = [&](const char *head) { return rowWith((std::string(R"({"alignment":{)") + head + alignment + "}}").c_str()); };
  EXPECT_TRUE(PracticeTakeDto::decode(withAlignment(R"("version":1,)")).alignment().has_value());

  struct Case {
    Json row;
    const char *invalidArgument;  // nullptr: a read error
  };
  // Missing or wrongly typed values are read errors. Values of the right type that break a rule,
  // such as a speed of 0, surface as the invalid_argument of the class that checks them.
  const Case cases[] = {
      {rowWith(R"({"createdAt":"soon"})"), nullptr},
      {rowWith(R"({"createdAt":null})"), nullptr},
      {rowWith(R"({"id":5})"), nullptr},
      {rowWith(R"({"referenceStartMs":1.0})"), nullptr},
      {rowWith(R"({"referenceSpeed":"1"})"), nullptr},
      {rowWith(R"({"selfieMirrored":"yes"})"), nullptr},
      {rowWith(R"({"manualOffsetSec":true})"), nullptr},
      {rowWith(R"({"alignment":{"version":1}})"), nullptr},
      {withAlignment(R"("version":2,)"), "Unknown recording clock version"},
      {withAlignment(""), "Unknown recording clock version"},
      {rowWith(R"({"id":"a b"})"), "Invalid take metadata"},
      {rowWith(R"({"referenceSpeed":0})"), "Invalid take metadata"},
  };
  for (const Case &c : cases) {
    if (c.invalidArgument) {
      try {
        PracticeTakeDto::decode(c.row);
        ADD_FAILURE() << c.row.dump();
      } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), c.invalidArgument) << c.row.dump();
      }
    } else {
      EXPECT_THROW(PracticeTakeDto::decode(c.row), JsonReadError) << c.row.dump();
    }
  }
}
