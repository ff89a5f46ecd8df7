#pragma once
// The saved sections: saving the A/B range as a section, editing, renaming, deleting and
// jumping to one, and keeping the current section's bounds and speed.
#include <cstdint>
#include <optional>

#include <QList>
#include <QString>
#include <QCoroTask>

#include "core/records/dance_pack.h"
#include "core/records/practice_slot.h"
#include "features/practice_screen/transport/practice_session.h"

class PracticeScreenState;

class SectionsPart {
 public:
  explicit SectionsPart(PracticeScreenState &screen) : screen_(screen) {}
  SectionsPart(const SectionsPart &) = delete;
  SectionsPart &operator=(const SectionsPart &) = delete;

  // The steps behind the screen's section operations; they may throw.
  QCoro::Task<void> saveCurrentAb();
  QCoro::Task<void> edit(std::optional<PracticeSlot> existing, bool forceCaptureAb);
  QCoro::Task<void> remove(PracticeSlot slot);
  QCoro::Task<void> longPress(PracticeSlot slot);
  QCoro::Task<void> quickRename(PracticeSlot slot);
  QCoro::Task<void> jump(PracticeSlot slot);
  // Writes the current A and B (and the speed set inside it) into the current section.
  QCoro::Task<void> updateActiveBounds(bool clear);
  void hideHint();

  bool showHint() const { return showSlotHint_; }
  std::optional<PracticeSlot> byId(const std::optional<QString> &id) const;
  QString proposedName() const;
  // The speed was set by hand: the current section takes it from now on.
  void speedSetByHand();
  // The pack's sections with the current one holding the session's A, B and speed.
  QList<PracticeSlot> withCurrentAb(const DancePack &pack) const;
  // The session with A and B (unset clears) and the ab loop on exactly when A < B.
  PracticeSession withBounds(std::optional<std::int64_t> a, std::optional<std::int64_t> b) const;

 private:
  // The speed a progress save or bound update writes into the section: the chosen speed
  // when it was set by hand inside the section, else the section's own.
  std::optional<double> sectionSpeed(const PracticeSlot &slot) const;
  void applyToSession(const std::optional<QString> &slotId, const QList<PracticeSlot> &sections);
  // upsert of a section change: on failure a notice and the repository's copy again.
  QCoro::Task<bool> storeChange(DancePack changed);

  PracticeScreenState &screen_;
  bool showSlotHint_ = true;
  // The section that was current when the speed was last set by hand (cleared by a
  // jump). Only it takes the playback speed at a save; every other section keeps its
  // own, whatever a run, a jump, a take or a fallback did to the players.
  std::optional<QString> speedChosenInSlot_;
};
