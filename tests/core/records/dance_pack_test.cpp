/*
 * Checks how a dance pack and its parts are read from JSON, changed through copyWith() and written
 * back. Reading is lenient for some keys, which fall back to a default or drop bad elements, and
 * strict for others, which throw. Most cases are rows of a table: readWith() adds the row's keys
 * to a minimal pack, and the result is compared as written text, so defaults, number format and
 * key order are checked together. The later tests cover the clear flags of the change records and
 * the beat arithmetic.
 */
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/records/dance_pack.h"

namespace {

Json parse(const char *text) { return parseJson(std::string_view(text)); }

// A pack read from base keys plus the given ones.
DancePack readWith(const char *extraKeys) {
  // Given keys replace base keys of the same name, which is how a test can store an unreadable
  // createdAt.
  Json o = parse(R"({"id":"p","createdAt":"2024-01-01T00:00:00"})");
  const Json extra = parse(extraKeys);
  // `extra` has to be a named object: items() only refers to it, so iterating over a temporary
  // would leave a dangling reference.
  for (const auto &[k, v] : extra.items()) o[k] = v;
  return DancePack::fromJson(o);
}

}  // namespace

TEST(DancePack, OnlyAnIdReadsWithTheDefaultsAndWritesTheFixedKeys) {
  // Without a stored createdAt the pack takes the current time, so the value is checked to lie
  // between a reading taken before and one taken after.
  const LocalDateTime before = LocalDateTime::now();
  const DancePack pack = DancePack::fromJson(parse(R"({"id":"p"})"));
  EXPECT_GE(pack.createdAt(), before);
  EXPECT_LE(pack.createdAt(), LocalDateTime::now());
  EXPECT_FALSE(pack.updatedAt().has_value());
  EXPECT_FALSE(pack.trainingPlan().has_value());
  EXPECT_TRUE(pack.beats().isEmpty());
  Json written = pack.toJson();
  EXPECT_EQ(written["createdAt"].get<std::string>(), pack.createdAt().toIsoText());
  // The clock value is swapped for a fixed text so that everything else can be compared as one
  // string.
  written["createdAt"] = "T";
  EXPECT_EQ(dumpJson(written),
            R"({"id":"p","title":"未命名舞段","videoPath":"","createdAt":"T","slots":[],"preparationSeconds":0,)"
            R"("lastSpeed":1.0,"lastPositionMs":0,"lastLoopMode":"auto","muted":true,"mirrorDefault":false,)"
            R"("compareOffsetSec":0.0,"compareListen":"left","tags":[],"beats":{},"angles":[]})");
}

TEST(DancePack, LenientKeysAndReadDefaults) {
  struct Case {
    const char *extra;
    const char *key;
    const char *written;  // nullptr: the key is not written
  };
  // A value of the wrong type as a whole gives the default ("slots":"x" becomes []), while in a
  // list just the bad elements go (["a",2,null] becomes ["a"]). Numbers are treated per key:
  // preparationSeconds 4 falls back to 0 though 5 is kept, and mark levels are limited, so 7
  // becomes 2 and -1 becomes 0. A `partial` of false is left out when written.
  const Case cases[] = {
      {R"({"preparationSeconds":4})", "preparationSeconds", "0"},
      {R"({"preparationSeconds":5})", "preparationSeconds", "5"},
      {R"({"slots":"x"})", "slots", "[]"},
      {R"({"tags":["a",2,null]})", "tags", R"(["a"])"},
      {R"({"tags":null})", "tags", "[]"},
      {R"({"muted":null,"title":null})", "muted", "true"},
      {R"({"lastSpeed":2})", "lastSpeed", "2.0"},
      {R"({"beats":"x"})", "beats", "{}"},
      {R"({"beats":{"segments":"x","method":"m"}})", "beats", R"({"method":"m"})"},
      {R"({"beats":{"segments":[{"index":1,"start":1,"end":2,"partial":false},3]}})", "beats",
       R"({"segments":[{"index":1,"start":1.0,"end":2.0}]})"},
      {R"({"trainingPlan":"x"})", "trainingPlan", nullptr},
      {R"({"updatedAt":"yesterday"})", "updatedAt", nullptr},
      {R"({"updatedAt":"2024-02-03T04:05:06.000007"})", "updatedAt", R"("2024-02-03T04:05:06.000007")"},
      {R"({"progressMarks":[{"slotId":"s","level":7},{"level":-1},"x"]})", "progressMarks",
       R"([{"slotId":"s","speed":1.0,"level":2},{"slotId":"","speed":1.0,"level":0}])"},
      {R"({"angles":[{"id":"a1"}]})", "angles", R"([{"id":"a1","label":"机位","videoPath":""}])"},
      {R"({"videoFocus":{"primary":{"x":0,"y":1,"scale":1}}})", "videoFocus",
       R"({"primary":{"x":0.0,"y":1.0,"scale":1.0}})"},
      {R"({"annotations":[{"id":"m","kind":"note","startMs":5,"endMs":5,"label":"x"}]})", "annotations",
       R"([{"id":"m","kind":"note","startMs":5,"endMs":5,"label":"x","sourceId":"primary","members":[]}])"},
  };
  for (const Case &c : cases) {
    const Json written = readWith(c.extra).toJson();
    const auto it = written.find(c.key);
    // Here the key has to be absent from the output, not written as null.
    if (!c.written) {
      EXPECT_EQ(it, written.end()) << c.extra;
    } else {
      ASSERT_NE(it, written.end()) << c.extra;
      EXPECT_EQ(dumpJson(*it), c.written) << c.extra;
    }
  }
  // An unreadable date does not fail the read. The result must be later than the base key's 2024
  // date and not in the future, which needs a machine clock past the start of 2025.
  const DancePack unparsable = readWith(R"({"createdAt":"garbage"})");
  EXPECT_LE(unparsable.createdAt(), LocalDateTime::now());
  EXPECT_GT(unparsable.createdAt(), *LocalDateTime::fromFields(2025, 1, 1));
}

TEST(DancePack, ElementsWithoutIdGetFreshIds) {
  // The element 1 is no object and is dropped, so two of the three slots remain; the empty object
  // stays and gets a default name.
  const DancePack pack = readWith(R"({"slots":[1,{"name":"A"},{}],"angles":[{}]})");
  ASSERT_EQ(pack.practiceSlots().size(), 2);
  EXPECT_EQ(pack.practiceSlots()[0].name(), QStringLiteral("A"));
  EXPECT_TRUE(pack.practiceSlots()[0].id().startsWith(QStringLiteral("slot_")));
  // mid(5) skips "slot_", and the rest must be a millisecond clock value: 1.7e12 ms after 1970
  // falls in November 2023.
  EXPECT_GT(pack.practiceSlots()[0].id().mid(5).toLongLong(), 1'700'000'000'000LL);
  EXPECT_EQ(pack.practiceSlots()[1].name(), QStringLiteral("未命名段"));
  EXPECT_TRUE(pack.angles()[0].id().startsWith(QStringLiteral("angle_")));
  EXPECT_EQ(pack.angles()[0].label(), QStringLiteral("机位"));
}

TEST(DancePack, SectionsSharingAnIdAreAllKeptUnderIdsOfTheirOwn) {
  struct Case {
    const char *name;
    const char *sections;
    QStringList ids;
  };
  // The first holder of an id keeps it and later ones get a suffix counting from 2. In the third
  // case the second "s" cannot become "s_2" because a later section already has that id, so it
  // becomes "s_3"; the ids of the whole list must therefore be known before new ones are given
  // out.
  const std::vector<Case> cases{
      {"two", R"([{"id":"s","aMs":1},{"id":"s","aMs":2}])", {"s", "s_2"}},
      {"three", R"([{"id":"s","aMs":1},{"id":"s","aMs":2},{"id":"s","aMs":3}])", {"s", "s_2", "s_3"}},
      {"the next id is taken later in the list", R"([{"id":"s","aMs":1},{"id":"s","aMs":2},{"id":"s_2","aMs":3}])",
       {"s", "s_3", "s_2"}},
      {"apart", R"([{"id":"s","aMs":1},{"id":"t","aMs":2},{"id":"s","aMs":3}])", {"s", "t", "s_2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const DancePack pack = readWith((std::string(R"({"slots":)") + c.sections + "}").c_str());
    QStringList ids;
    for (const PracticeSlot &slot : pack.practiceSlots()) ids << slot.id();
    EXPECT_EQ(ids, c.ids);
    // Every section keeps its own fields, in the stored order.
    for (int i = 0; i < pack.practiceSlots().size(); ++i) {
      // The aMs values run 1, 2, 3 in stored order in each case, so index + 1 shows that no
      // section was moved or overwritten.
      EXPECT_EQ(pack.practiceSlots()[i].aMs(), i + 1);
    }
    // Read again after a write: the ids stay.
    EXPECT_EQ(DancePack::fromJson(pack.toJson()).practiceSlots(), pack.practiceSlots());
  }
  // Sections without an id read within one millisecond get one clock id each; they stay apart.
  const DancePack unnamed = readWith(R"({"slots":[{"name":"A"},{"name":"B"},{"name":"C"}]})");
  // The exact ids depend on the clock, so just their being distinct is checked.
  QSet<QString> distinct;
  for (const PracticeSlot &slot : unnamed.practiceSlots()) distinct.insert(slot.id());
  EXPECT_EQ(distinct.size(), 3);
}

TEST(DancePack, ReadFailures) {
  struct Case {
    const char *json;
    const char *invalidArgument;  // message of a rule error; nullptr for a type/format error
  };
  // Wrong types and missing required keys give JsonReadError, while well-formed values that break
  // a rule give std::invalid_argument with a fixed message. Some rows are close to lenient ones
  // above: null tags read as an empty list but a string fails, and a movement may not start and
  // end at the same time although a note may.
  const Case cases[] = {
      {R"({})", nullptr},
      {R"({"id":null})", nullptr},
      {R"({"id":7})", nullptr},
      {R"({"id":"p","title":5})", nullptr},
      {R"({"id":"p","tags":"a"})", nullptr},
      {R"({"id":"p","createdAt":5})", nullptr},
      {R"({"id":"p","lastPositionMs":1.5})", nullptr},
      {R"({"id":"p","preparationSeconds":3.0})", nullptr},
      {R"({"id":"p","lastSpeed":"1"})", nullptr},
      {R"({"id":"p","muted":1})", nullptr},
      {R"({"id":"p","coverPath":[]})", nullptr},
      {R"({"id":"p","slots":[{"aMs":1.5}]})", nullptr},
      {R"({"id":"p","progressMarks":[{"level":1.0}]})", nullptr},
      {R"({"id":"p","beats":{"bpm":"fast"}})", nullptr},
      {R"({"id":"p","annotations":{}})", nullptr},
      {R"({"id":"p","annotations":[1]})", nullptr},
      {R"({"id":"p","annotations":[{"id":"m","kind":"shout","startMs":0,"endMs":1,"label":"x"}]})", nullptr},
      {R"({"id":"p","annotations":[{"id":"m","kind":"movement","startMs":1,"endMs":1,"label":"x"}]})",
       "Invalid annotation bounds or label"},
      {R"({"id":"p","trainingPlan":{"slotIds":[],"repeats":1,"restSeconds":0,"speedStep":0}})",
       "Invalid training plan"},
      {R"({"id":"p","trainingPlan":{"slotIds":["a"],"repeats":1,"restSeconds":0}})", nullptr},
      {R"({"id":"p","videoFocus":[]})", nullptr},
      {R"({"id":"p","videoFocus":{"primary":1}})", nullptr},
      {R"({"id":"p","videoFocus":{"primary":{"x":0.5,"y":0.5}}})", nullptr},
      {R"({"id":"p","videoFocus":{"primary":{"x":0.5,"y":0.5,"scale":5}}})", "Invalid source focus"},
  };
  for (const Case &c : cases) {
    const Json json = parse(c.json);
    if (c.invalidArgument) {
      // EXPECT_THROW alone would not check the message. Returning without an exception is reported
      // by ADD_FAILURE, and an exception of another type escapes the catch and fails the test.
      try {
        DancePack::fromJson(json);
        ADD_FAILURE() << c.json;
      } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), c.invalidArgument) << c.json;
      }
    } else {
      EXPECT_THROW(DancePack::fromJson(json), JsonReadError) << c.json;
    }
  }
}

TEST(DancePack, CopyWithKeepsClearsAndLetsFlagsWin) {
  // The pack starts with its active angle present, so the active path is the angle's and not the
  // main video's.
  const DancePack pack = readWith(
      R"({"compareVideoPath":"/c.mp4","compareTakeId":"t","activeAngleId":"a","angles":[{"id":"a","videoPath":"/a.mp4"}],"tags":["本地"]})");
  EXPECT_EQ(pack.activeVideoPath(), QStringLiteral("/a.mp4"));

  const DancePack same = pack.copyWith({});
  EXPECT_EQ(same, pack);

  // The clear flag wins over a new path in the same change, and clearing the compare video drops
  // the take id with it.
  const DancePack cleared = pack.copyWith({.clearCompareVideo = true, .compareVideoPath = QStringLiteral("/new.mp4")});
  EXPECT_FALSE(cleared.compareVideoPath().has_value());
  EXPECT_FALSE(cleared.compareTakeId().has_value());

  // The reverse does not hold: clearing the take alone leaves the compare video path in place.
  const DancePack takeOnly = pack.copyWith({.clearCompareTake = true, .compareTakeId = QStringLiteral("t2")});
  EXPECT_EQ(takeOnly.compareVideoPath(), QStringLiteral("/c.mp4"));
  EXPECT_FALSE(takeOnly.compareTakeId().has_value());

  const DancePack mainVideo = pack.copyWith({.activeAngleId = QStringLiteral("a"), .clearActiveAngle = true});
  EXPECT_FALSE(mainVideo.activeAngleId().has_value());
  EXPECT_EQ(mainVideo.activeVideoPath(), pack.videoPath());
  // An active id that matches no angle falls back to the main video.
  EXPECT_EQ(pack.copyWith({.activeAngleId = QStringLiteral("gone")}).activeVideoPath(), pack.videoPath());

  const DancePack renamed = pack.copyWith({.muted = false, .title = QStringLiteral("新")});
  EXPECT_EQ(renamed.title(), QStringLiteral("新"));
  EXPECT_FALSE(renamed.muted());
  EXPECT_EQ(renamed.id(), pack.id());
  EXPECT_EQ(renamed.tags(), pack.tags());
  EXPECT_EQ(renamed.compareTakeId(), pack.compareTakeId());
}

TEST(PracticeSlot, CopyWithClearFlagsWin) {
  const PracticeSlot slot(QStringLiteral("s"), QStringLiteral("A"), 100, 200, 0.5);
  // clearA wins over aMs = 5, so A ends up empty and its key is left out when written; bMs and the
  // name are replaced, and the untouched speed and id are carried over.
  const PracticeSlot copy = slot.copyWith({.aMs = 5, .bMs = 6, .clearA = true, .name = QStringLiteral("B")});
  EXPECT_FALSE(copy.aMs().has_value());
  EXPECT_EQ(copy.bMs(), 6);
  EXPECT_EQ(copy.speed(), 0.5);
  EXPECT_EQ(copy.id(), QStringLiteral("s"));
  EXPECT_EQ(dumpJson(copy.toJson()), R"({"id":"s","name":"B","bMs":6,"speed":0.5})");
}

TEST(PackBeats, EightCountAndBeatsFile) {
  // Eight beats last 8 * 60000 / bpm milliseconds: 480000 / 120 = 4000, and 480000 / 7 = 68571.4,
  // which gives 68571.
  EXPECT_EQ(PackBeats(120.0, {}, {}, {}).eightCountDuration(), std::chrono::milliseconds(4000));
  EXPECT_EQ(PackBeats(7.0, {}, {}, {}).eightCountDuration(), std::chrono::milliseconds(68571));
  EXPECT_FALSE(PackBeats(0.0, {}, {}, {}).eightCountDuration().has_value());
  EXPECT_FALSE(PackBeats::empty().eightCountDuration().has_value());
  // 480000 / 1e-300 is far beyond a 64-bit count of milliseconds, so there is no duration, just as
  // for a bpm of 0.
  EXPECT_FALSE(PackBeats(1e-300, {}, {}, {}).eightCountDuration().has_value());

  // The tool stores seconds and the pack milliseconds: 1.2345 s is 1234.5 ms and rounds to 1235.
  // The absent method gets the default "tools/beats", and the segment that is no object is
  // dropped.
  const PackBeats file = PackBeats::fromBeatsToolJson(
      parse(R"({"bpm":128,"one_time":1.2345,"segments":[{"index":2,"start":0.5,"end":1.5,"partial":true},"x"]})"));
  EXPECT_EQ(dumpJson(file.toJson()),
            R"({"bpm":128.0,"count1Ms":1235,"method":"tools/beats","segments":[{"index":2,"start":0.5,"end":1.5,"partial":true}]})");
  // -0.0005 s is -0.5 ms, and halves round away from zero, so the result is -1 and not 0.
  EXPECT_EQ(PackBeats::fromBeatsToolJson(parse(R"({"one_time":-0.0005})")).count1Ms(), -1);
  // This reader is stricter than the pack's own: `segments` that is no array is refused here but
  // ignored there. A one_time of 1e300 has the right type but does not fit into 64-bit
  // milliseconds.
  for (const char *bad : {R"({"bpm":"x"})", R"({"one_time":"1"})", R"({"method":3})", R"({"segments":{}})",
                          R"({"one_time":1e300})", R"([])"})
    EXPECT_THROW(PackBeats::fromBeatsToolJson(parse(bad)), JsonReadError) << bad;

  // clearMethod wins although a new method is given in the same change, while bpm is replaced and
  // the segments, which are not mentioned, are kept.
  const PackBeats changed = file.copyWith({.bpm = 90.0, .clearCount1 = true, .clearMethod = true, .method = QStringLiteral("m")});
  EXPECT_EQ(changed.bpm(), 90.0);
  EXPECT_FALSE(changed.count1Ms().has_value());
  EXPECT_FALSE(changed.method().has_value());
  EXPECT_EQ(changed.segments(), file.segments());
}
