// The progress-mark operations of a pack.
#include <cmath>

#include "core/records/dance_pack.h"

namespace {

// Compares speeds with a tolerance because they are floating-point values that may differ by
// rounding: 0.7504 matches a cell at 0.75, 0.76 does not.
bool matches(const ProgressCell &cell, const QString &slotId, double speed) {
  return cell.slotId() == slotId && std::abs(cell.speed() - speed) < 0.001;
}

}  // namespace

std::int64_t DancePack::progressLevel(const QString &slotId, double speed) const {
  for (const auto &cell : f_.progressMarks)
    if (matches(cell, slotId, speed)) return cell.level();
  return 0;
}

// Level 0 is stored as the absence of a cell: an unmarked speed gains one at level 1, and a cell
// at level 2 is removed.
DancePack DancePack::cycleProgress(const QString &slotId, double speed) const {
  const std::int64_t next = (progressLevel(slotId, speed) + 1) % 3;
  QList<ProgressCell> marks = f_.progressMarks;
  qsizetype found = -1;
  // Stops at the first match, the same cell whose level progressLevel read above.
  for (qsizetype i = 0; i < marks.size(); ++i)
    if (matches(marks[i], slotId, speed)) {
      found = i;
      break;
    }
  if (next != 0) {
    if (found >= 0)
      marks[found] = marks[found].copyWith(next);
    else
      marks.append(ProgressCell(slotId, speed, next));
  } else if (found >= 0) {
    marks.removeAt(found);
  }
  return copyWith({.progressMarks = marks, .updatedAt = LocalDateTime::now()});
}
