/*
 * Checks the practice session value and the view model that changes it: marks, loop modes,
 * eight-count windows, plain setters, loop seeking and restoring from a stored pack. Most view
 * model tests are tables of rows run by `runRows`, which builds a model from a starting session,
 * applies one operation, and compares the resulting session and the number of change
 * notifications. Refused operations must raise an exact message and leave the session as it was.
 * The helpers at the top and before the restore test build sessions and packs, so that a row
 * spells out little beyond what matters to it.
 */
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/records/dance_pack.h"
#include "features/practice_screen/transport/practice_session.h"
#include "features/practice_screen/transport/practice_view_model.h"

namespace {

using Loop = PracticeLoopMode;
using Ms = std::optional<std::int64_t>;

// Solo, not mirrored, position 0, speed 1, section "s1", with the given loop and marks.
PracticeSession session(Loop loop, Ms a, Ms b) {
  return PracticeSession(PracticeMode::solo, loop, a, b, QStringLiteral("s1"), false, 0, 1.0);
}

// Gives failures a readable form. `std::to_string` prints a speed with six decimals, so two
// sessions can look alike here and still be unequal.
std::string describe(const PracticeSession &s) {
  auto ms = [](Ms v) { return v ? std::to_string(*v) : std::string("-"); };
  return "mode " + std::to_string(int(s.mode())) + " loop " + practiceLoopModeName(s.loopMode()).toStdString() +
         " A " + ms(s.startMs()) + " B " + ms(s.endMs()) + " slot " + s.slotId().value_or("-").toStdString() +
         (s.mirrored() ? " mirrored" : "") + " pos " + std::to_string(s.positionMs()) + " speed " +
         std::to_string(s.speed());
}

// One operation on a view model holding `before`: the session after it, how often the
// listeners were told, or the argument error it raised (then nothing changes).
struct Row {
  const char *name;
  PracticeSession before;
  std::function<void(PracticeViewModel &)> op;
  // Not read when `error` is set, which is why refused rows pass `{}`.
  PracticeSession after;
  // Refused rows write 0 only to reach `error` by position; `runRows` expects no notification for
  // them whatever stands here.
  int notifications = 1;
  const char *error = nullptr;
};

// Each row gets its own model, so no row depends on the result of an earlier one.
void runRows(std::initializer_list<Row> rows) {
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    PracticeViewModel model(row.before);
    int told = 0;
    // Connected after the model is built, so the count covers just what the row's operation emits.
    QObject::connect(&model, &PracticeViewModel::changed, [&told] { ++told; });
    if (row.error != nullptr) {
      try {
        row.op(model);
        // This records a failure without leaving the function, so the session and the count are
        // still checked. Only `std::invalid_argument` is caught; an exception of another type
        // leaves the loop and the remaining rows don't run.
        ADD_FAILURE() << "no error";
      } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), row.error);
      }
      // Comparing with `before` shows that the arguments were rejected without leaving a half-made
      // change behind.
      EXPECT_EQ(describe(model.current()), describe(row.before));
      EXPECT_EQ(told, 0);
      continue;
    }
    row.op(model);
    EXPECT_EQ(describe(model.current()), describe(row.after));
    // The text comparison above gives a readable difference; this one also catches what the text
    // rounds away.
    EXPECT_EQ(model.current(), row.after);
    EXPECT_EQ(told, row.notifications);
  }
}

TEST(PracticeSession, CopyWithClearFlagsWinAndLoopRangeNeedsAnOrderedPair) {
  const PracticeSession base = session(Loop::ab, 1000, 5000);
  EXPECT_EQ(base.copyWith({}), base);
  // An unset field means "keep the old value", so removing a mark or section needs its own flag.
  // The flag wins over a value given with it: the 7 and the "x" are dropped, while B stays 5000.
  EXPECT_EQ(base.copyWith({.startMs = 7, .slotId = QStringLiteral("x"), .clearStart = true, .clearSlot = true}),
            PracticeSession(PracticeMode::solo, Loop::ab, std::nullopt, 5000, std::nullopt, false, 0, 1.0));
  EXPECT_EQ(base.copyWith({.mode = PracticeMode::follow, .endMs = 9, .mirrored = true, .positionMs = 3,
                           .speed = 0.5, .clearEnd = true}),
            PracticeSession(PracticeMode::follow, Loop::ab, 1000, std::nullopt, QStringLiteral("s1"), true, 3, 0.5));

  struct Case {
    Loop loop;
    Ms a, b;
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
  };
  // A range exists only when the mode isn't none, both marks are set, A is at least 0 and B is
  // greater than A. The pair 0 and 1 is the shortest that passes; 5000 and 5000 is empty and gives
  // none.
  const Case cases[] = {
      {Loop::ab, 1000, 5000, std::pair<std::int64_t, std::int64_t>{1000, 5000}},
      {Loop::eightCount, 0, 1, std::pair<std::int64_t, std::int64_t>{0, 1}},
      {Loop::none, 1000, 5000, std::nullopt},
      {Loop::ab, 5000, 5000, std::nullopt},
      {Loop::ab, 6000, 5000, std::nullopt},
      {Loop::ab, -1, 5000, std::nullopt},
      {Loop::ab, 1000, std::nullopt, std::nullopt},
      {Loop::ab, std::nullopt, 5000, std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(session(c.loop, c.a, c.b).loopRange(), c.range) << describe(session(c.loop, c.a, c.b));
  }
  EXPECT_EQ(practiceLoopModeName(Loop::none), QStringLiteral("none"));
  EXPECT_EQ(practiceLoopModeName(Loop::ab), QStringLiteral("ab"));
  EXPECT_EQ(practiceLoopModeName(Loop::eightCount), QStringLiteral("eightCount"));
  // These fix the numeric values, so reordering the enumerators or inserting one between them
  // fails here.
  EXPECT_EQ(int(PracticeMode::solo), 0);
  EXPECT_EQ(int(PracticeMode::compare), 1);
  EXPECT_EQ(int(PracticeMode::follow), 2);
}

// A new A keeps B only while it lies strictly before it: with B at 5000, 4999 keeps it and 5000
// clears it. The resulting mode depends on whether B survives, not on the mode before, so an
// eight-count loop turns into A/B or off.
TEST(PracticeViewModel, MarkStart) {
  // The inner lambda copies the position, because the operation runs later, when this call's
  // parameter no longer exists.
  auto mark = [](std::int64_t p) { return [p](PracticeViewModel &m) { m.markStart(p); }; };
  runRows({
      {"at B clears B and ends the loop", session(Loop::ab, 1000, 5000), mark(5000),
       session(Loop::none, 5000, std::nullopt)},
      {"past B clears B", session(Loop::ab, 1000, 5000), mark(7000), session(Loop::none, 7000, std::nullopt)},
      {"one ms before B keeps B and loops A/B", session(Loop::none, 1000, 5000), mark(4999),
       session(Loop::ab, 4999, 5000)},
      {"an eight-count window becomes an A/B loop", session(Loop::eightCount, 1000, 5000), mark(0),
       session(Loop::ab, 0, 5000)},
      {"without B the loop is off", session(Loop::eightCount, 1000, std::nullopt), mark(3000),
       session(Loop::none, 3000, std::nullopt)},
      {"a negative position is refused", session(Loop::ab, 1000, 5000), mark(-1), {}, 0, "Invalid argument: -1"},
  });
}

// B needs an existing A and must lie strictly after it: with A at 1000, 1001 is accepted and 1000
// refused. Success always selects the A/B loop, whatever the mode was. A refusal leaves an earlier
// B in place, as with 999 against the pair 1000 and 5000.
TEST(PracticeViewModel, MarkEnd) {
  auto mark = [](std::int64_t p) { return [p](PracticeViewModel &m) { m.markEnd(p); }; };
  runRows({
      {"after A sets B and loops A/B", session(Loop::none, 1000, std::nullopt), mark(1001),
       session(Loop::ab, 1000, 1001)},
      {"replaces B and ends an eight-count window", session(Loop::eightCount, 1000, 5000), mark(9000),
       session(Loop::ab, 1000, 9000)},
      {"at A is refused", session(Loop::none, 1000, std::nullopt), mark(1000), {}, 0, "B must follow A"},
      {"before A is refused", session(Loop::ab, 1000, 5000), mark(999), {}, 0, "B must follow A"},
      {"without A is refused", session(Loop::none, std::nullopt, std::nullopt), mark(5000), {}, 0,
       "B must follow A"},
  });
}

// Switching a mode off works only if it is the current one; otherwise nothing changes and no
// listener is told. Switching on always notifies, even when the mode is already set. The marks
// stay as they are in each case.
TEST(PracticeViewModel, SetLoop) {
  auto set = [](Loop mode, bool on) { return [=](PracticeViewModel &m) { m.setLoop(mode, on); }; };
  runRows({
      {"enabling sets the mode", session(Loop::none, 1000, 5000), set(Loop::eightCount, true),
       session(Loop::eightCount, 1000, 5000)},
      {"enabling the current mode still tells", session(Loop::ab, 1000, 5000), set(Loop::ab, true),
       session(Loop::ab, 1000, 5000)},
      {"disabling the current mode turns the loop off", session(Loop::ab, 1000, 5000), set(Loop::ab, false),
       session(Loop::none, 1000, 5000)},
      {"disabling another mode changes nothing", session(Loop::ab, 1000, 5000), set(Loop::eightCount, false),
       session(Loop::ab, 1000, 5000), 0},
  });
}

// Both marks and the mode change together under a single notification, so listeners never see the
// new A paired with the old B. The end must be greater than the start, and the start may be 0.
TEST(PracticeViewModel, EnableEightCount) {
  auto enable = [](std::int64_t a, std::int64_t b) { return [=](PracticeViewModel &m) { m.enableEightCount(a, b); }; };
  runRows({
      {"from zero is valid", session(Loop::none, std::nullopt, std::nullopt), enable(0, 3692),
       session(Loop::eightCount, 0, 3692)},
      {"replaces A/B marks", session(Loop::ab, 1000, 5000), enable(2000, 4000), session(Loop::eightCount, 2000, 4000)},
      {"an empty window is refused", session(Loop::ab, 1000, 5000), enable(3000, 3000), {}, 0,
       "Invalid eight-count range"},
      {"a reversed window is refused", session(Loop::ab, 1000, 5000), enable(4000, 3000), {}, 0,
       "Invalid eight-count range"},
      {"a negative start is refused", session(Loop::ab, 1000, 5000), enable(-1, 3000), {}, 0,
       "Invalid eight-count range"},
  });
}

// Unlike `markStart` and `markEnd`, `setStart` and `setEnd` leave the loop mode alone, so A/B can
// stay selected with a mark missing; `loopRange` then gives no range. `updatePlayback` stores
// position and speed without a notification, so a listener of `changed` can't use it to follow
// playback.
TEST(PracticeViewModel, PlainSetters) {
  const PracticeSession base = session(Loop::ab, 1000, 5000);
  // Differs from `base` in every field, so a field that `restore` failed to copy would show up.
  const PracticeSession other(PracticeMode::follow, Loop::eightCount, 0, 10, std::nullopt, true, 77, 0.5);
  runRows({
      {"setMode", base, [](PracticeViewModel &m) { m.setMode(PracticeMode::compare); },
       base.copyWith({.mode = PracticeMode::compare})},
      {"setMirror", base, [](PracticeViewModel &m) { m.setMirror(true); }, base.copyWith({.mirrored = true})},
      {"setStart", base, [](PracticeViewModel &m) { m.setStart(200); }, session(Loop::ab, 200, 5000)},
      {"setStart none clears A", base, [](PracticeViewModel &m) { m.setStart(std::nullopt); },
       session(Loop::ab, std::nullopt, 5000)},
      {"setEnd", base, [](PracticeViewModel &m) { m.setEnd(6000); }, session(Loop::ab, 1000, 6000)},
      {"setEnd none clears B", base, [](PracticeViewModel &m) { m.setEnd(std::nullopt); },
       session(Loop::ab, 1000, std::nullopt)},
      {"setSlot", base, [](PracticeViewModel &m) { m.setSlot(QStringLiteral("s2")); },
       base.copyWith({.slotId = QStringLiteral("s2")})},
      {"setSlot none clears the section", base, [](PracticeViewModel &m) { m.setSlot(std::nullopt); },
       base.copyWith({.clearSlot = true})},
      {"clearLoop keeps the section", base, [](PracticeViewModel &m) { m.clearLoop(); },
       session(Loop::none, std::nullopt, std::nullopt)},
      {"restore replaces everything", base, [&other](PracticeViewModel &m) { m.restore(other); }, other},
      {"updatePlayback tells nobody", base, [](PracticeViewModel &m) { m.updatePlayback(1234, 0.75); },
       base.copyWith({.positionMs = 1234, .speed = 0.75}), 0},
  });
}

// An empty target means playback carries on. B itself already counts as the end: with the loop
// 1000 to 5000, position 5000 jumps to 1000, while 4999 stays. Looping must be active and the
// session must have a valid range.
TEST(PracticeViewModel, LoopSeekTarget) {
  struct Case {
    const char *name;
    PracticeSession s;
    bool active;
    std::int64_t position;
    Ms target;
  };
  const Case cases[] = {
      {"at B returns to A", session(Loop::ab, 1000, 5000), true, 5000, 1000},
      {"past B returns to A", session(Loop::eightCount, 1000, 5000), true, 6000, 1000},
      {"one ms before B stays", session(Loop::ab, 1000, 5000), true, 4999, std::nullopt},
      {"inactive looping stays", session(Loop::ab, 1000, 5000), false, 5001, std::nullopt},
      {"A equal to B has no range", session(Loop::ab, 1000, 1000), true, 1000, std::nullopt},
      {"loop off has no range", session(Loop::none, 1000, 5000), true, 6000, std::nullopt},
  };
  for (const Case &c : cases) {
    PracticeViewModel model(c.s);
    // The position comes from the argument, not from the session, whose stored position is 0 in
    // each of these cases.
    EXPECT_EQ(model.loopSeekTarget(c.active, c.position), c.target) << c.name;
  }
}

}  // namespace

namespace {

// The default position 5000 and speed 0.5 differ from the 0 and 1.0 that `restored` expects, so a
// restore without resume that picked them up by mistake would fail.
DancePack pack(QList<PracticeSlot> sections, std::optional<QString> lastSlot, QString loopMode = QStringLiteral("ab"),
               std::int64_t positionMs = 5000, double speed = 0.5, bool mirror = false) {
  return DancePack(DancePack::Fields{.id = QStringLiteral("pack_1"),
                                     .practiceSlots = std::move(sections),
                                     .lastSpeed = speed,
                                     .lastPositionMs = positionMs,
                                     .lastLoopMode = std::move(loopMode),
                                     .mirrorDefault = mirror,
                                     .lastSlotId = std::move(lastSlot)});
}

PracticeSlot slot(const char *id, Ms a, Ms b) { return PracticeSlot(QString::fromUtf8(id), QStringLiteral("段"), a, b); }

// The mode is fixed to solo, because a restore leaves any other mode. The defaults are the
// position and speed expected when nothing is resumed.
PracticeSession restored(Loop loop, Ms a, Ms b, std::optional<QString> slotId, std::int64_t positionMs = 0,
                         double speed = 1.0, bool mirrored = false) {
  return PracticeSession(PracticeMode::solo, loop, a, b, std::move(slotId), mirrored, positionMs, speed);
}

auto restoreFrom(DancePack p, bool resume) {
  // The pack is moved into the closure, which outlives this call; capturing the parameter by
  // reference would leave it dangling when the row runs.
  return [p = std::move(p), resume](PracticeViewModel &m) { m.restoreFromPack(p, resume); };
}

// The section is the one last used, else the first, else none. Its marks are copied even when they
// form no valid range, but the loop is then off: A and B both at 5000 stay visible with mode none.
// Otherwise the stored text picks the mode, and unknown text means A/B. The mirror default applies
// without resume too.
TEST(PracticeViewModel, RestoreFromPack) {
  const QList<PracticeSlot> two{slot("s1", 1000, 5000), slot("s2", 2000, 8000)};
  // Each field differs from what the rows using it expect, so anything left over from the old
  // session would be noticed.
  const PracticeSession comparing(PracticeMode::compare, Loop::eightCount, 1, 2, QStringLiteral("old"), true, 9, 2.0);
  // NaN makes every ordered comparison false, so a check that only asks whether the speed is too
  // low or too high would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // On resume, position and speed are judged separately: position 1 with a NaN speed keeps the 1
  // and opens at 1.0, while position -5 becomes 0. Speeds from 0.2 to 5 are kept, both ends
  // included.
  runRows({
      {"the last section, back in solo mode", comparing, restoreFrom(pack(two, QStringLiteral("s2")), false),
       restored(Loop::ab, 2000, 8000, QStringLiteral("s2"))},
      {"an unknown last section gives the first", {}, restoreFrom(pack(two, QStringLiteral("gone")), false),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"))},
      {"no last section gives the first", {}, restoreFrom(pack(two, std::nullopt), false),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"))},
      {"no sections: no marks, no loop", comparing, restoreFrom(pack({}, QStringLiteral("s1")), false),
       restored(Loop::none, std::nullopt, std::nullopt, std::nullopt)},
      {"a section without B keeps A, loop off", {}, restoreFrom(pack({slot("s1", 1000, std::nullopt)}, {}), false),
       restored(Loop::none, 1000, std::nullopt, QStringLiteral("s1"))},
      {"a negative A keeps the marks, loop off", {}, restoreFrom(pack({slot("s1", -1, 5000)}, {}), false),
       restored(Loop::none, -1, 5000, QStringLiteral("s1"))},
      {"A equal to B keeps the marks, loop off", {}, restoreFrom(pack({slot("s1", 5000, 5000)}, {}), false),
       restored(Loop::none, 5000, 5000, QStringLiteral("s1"))},
      {"stored none", {}, restoreFrom(pack(two, {}, QStringLiteral("none")), false),
       restored(Loop::none, 1000, 5000, QStringLiteral("s1"))},
      {"stored eightCount", {}, restoreFrom(pack(two, {}, QStringLiteral("eightCount")), false),
       restored(Loop::eightCount, 1000, 5000, QStringLiteral("s1"))},
      {"any other stored text loops A/B", {}, restoreFrom(pack(two, {}, QStringLiteral("auto")), false),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"))},
      {"resume takes position and speed", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), 5000, 0.5), true),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"), 5000, 0.5)},
      {"resume with position 0 and speed 0", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), 0, 0.0), true),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"))},
      {"resume with a NaN speed", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), 1, nan), true),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"), 1)},
      {"resume with an infinite speed", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), -5, inf), true),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"))},
      // The player's own bounds: what it refuses opens at normal speed, its bounds are kept.
      {"resume with a speed below 0.2x", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), 1, 0.1), true),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"), 1)},
      {"resume with the smallest double", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), 1, 5e-324), true),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"), 1)},
      {"resume with a huge speed", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), 1, 1e308), true),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"), 1)},
      {"resume with 0.2x", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), 1, 0.2), true),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"), 1, 0.2)},
      {"resume with 5x", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), 1, 5.0), true),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"), 1, 5.0)},
      {"the mirror default", {}, restoreFrom(pack(two, {}, QStringLiteral("ab"), 0, 1.0, true), false),
       restored(Loop::ab, 1000, 5000, QStringLiteral("s1"), 0, 1.0, true)},
  });
}

}  // namespace
