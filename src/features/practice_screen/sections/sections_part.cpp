/*
 * Carries out the work on a pack's practice sections and keeps the screen's pack, its session and
 * the repository in step. The PracticeScreenState methods forward to SectionsPart, and those that
 * return a task go through guarded with a label for the operation. A change builds a new section
 * list, puts the resulting pack into screen_.pack_ at once and then awaits storeChange, which
 * brings back the repository's copy when the write fails. A dialog suspends the coroutine, so life
 * and the pack are tested again once its answer arrives.
 */
#include "features/practice_screen/sections/sections_part.h"

#include <algorithm>
#include <exception>

#include <QPointer>

#include "core/playback_speed.h"
#include "core/time/epoch_clock.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/support/practice_text.h"
#include "features/practice_screen/training/training_part.h"
#include "features/practice_screen/transport/transport_part.h"

using std::chrono::milliseconds;
using namespace practice_screen_internal;

// ---- the screen's sections operations ----

std::optional<PracticeSlot> PracticeScreenState::slotById(const std::optional<QString> &id) const {
  return sectionsPart().byId(id);
}

QString PracticeScreenState::proposedSlotName() const { return sectionsPart().proposedName(); }

PracticeSession PracticeScreenState::withBounds(std::optional<std::int64_t> a, std::optional<std::int64_t> b) const {
  return sectionsPart().withBounds(a, b);
}

// Not a coroutine itself: it hands on the task that guarded returns. A QCoro task starts at once,
// so life is taken first, and saveCurrentAb has already run to its first suspension when guarded
// receives it. The operations below work the same way.
QCoro::Task<void> PracticeScreenState::saveCurrentAbAsSlot() {
  const Life life = this->life();
  return guarded(life, "saving a section", sectionsPart().saveCurrentAb());
}

QCoro::Task<void> PracticeScreenState::editSlot(std::optional<PracticeSlot> existing, bool forceCaptureAb) {
  const Life life = this->life();
  return guarded(life, "editing a section", sectionsPart().edit(std::move(existing), forceCaptureAb));
}

QCoro::Task<void> PracticeScreenState::deleteSlot(PracticeSlot slot) {
  const Life life = this->life();
  return guarded(life, "deleting a section", sectionsPart().remove(std::move(slot)));
}

QCoro::Task<void> PracticeScreenState::slotLongPress(PracticeSlot slot) {
  const Life life = this->life();
  return guarded(life, "section actions", sectionsPart().longPress(std::move(slot)));
}

QCoro::Task<void> PracticeScreenState::quickRenameSlot(PracticeSlot slot) {
  const Life life = this->life();
  return guarded(life, "renaming a section", sectionsPart().quickRename(std::move(slot)));
}

QCoro::Task<void> PracticeScreenState::jumpSlot(PracticeSlot slot) {
  const Life life = this->life();
  return guarded(life, "jumping to a section", sectionsPart().jump(std::move(slot)));
}

QCoro::Task<void> PracticeScreenState::updateActiveSlotBounds(bool clear) {
  const Life life = this->life();
  return guarded(life, "section bounds", sectionsPart().updateActiveBounds(clear));
}

void PracticeScreenState::hideSlotHint() { sectionsPart().hideHint(); }

bool PracticeScreenState::showSlotHint() const { return sectionsPart().showHint(); }

// ---- the sections ----

std::optional<PracticeSlot> SectionsPart::byId(const std::optional<QString> &id) const {
  // An unset id finds nothing, so a caller can pass the session's slotId() untested. The result is
  // a copy; changing it leaves the pack alone.
  if (!screen_.pack_ || !id) return std::nullopt;
  for (const PracticeSlot &slot : screen_.pack_->practiceSlots()) {
    if (slot.id() == *id) return slot;
  }
  return std::nullopt;
}

// A lone section called 整段 leads to 副歌. Otherwise the number is one more than the count of
// sections with another name: 整段 and 副歌 give a count of 1 and so 难点2, an empty list gives 难点1.
// Sections are told apart by id, so the name is just a suggestion.
QString SectionsPart::proposedName() const {
  if (!screen_.pack_) return QStringLiteral("难点1");
  const QList<PracticeSlot> &sections = screen_.pack_->practiceSlots();
  const QString whole = QStringLiteral("整段");
  if (sections.size() == 1 && sections.first().name() == whole) return QStringLiteral("副歌");
  const auto named =
      std::count_if(sections.begin(), sections.end(), [&](const PracticeSlot &s) { return s.name() != whole; });
  return QStringLiteral("难点") + QString::number(named + 1);
}

// An unset speedChosenInSlot_ equals no id, so the section then keeps its own speed. If a section
// stores 1.0 and 0.8 is chosen by hand while it is current, this returns 0.8 for it and the stored
// speed for the others.
std::optional<double> SectionsPart::sectionSpeed(const PracticeSlot &slot) const {
  if (speedChosenInSlot_ == slot.id()) return screen_.chosenSpeed();
  return slot.speed();
}

// Returns a list and leaves the pack unchanged. Here an unset A or B clears the stored bound
// through clearA and clearB, unlike in updateActiveBounds, which keeps it.
QList<PracticeSlot> SectionsPart::withCurrentAb(const DancePack &pack) const {
  const std::optional<QString> &current = screen_.session().slotId();
  if (!current) return pack.practiceSlots();
  const std::optional<std::int64_t> a = screen_.session().startMs();
  const std::optional<std::int64_t> b = screen_.session().endMs();
  QList<PracticeSlot> sections;
  sections.reserve(pack.practiceSlots().size());
  for (const PracticeSlot &slot : pack.practiceSlots()) {
    if (slot.id() == *current) {
      sections.append(slot.copyWith({.aMs = a, .bMs = b, .clearA = !a, .clearB = !b, .speed = sectionSpeed(slot)}));
    } else {
      sections.append(slot);
    }
  }
  return sections;
}

// Builds on the current session but does not change it; the caller restores the result. A 1000 and
// B 5000 turn the ab loop on. A 5000 and B 5000, or a missing bound, turn an ab loop off, while
// another loop mode stays as it was.
PracticeSession SectionsPart::withBounds(std::optional<std::int64_t> a, std::optional<std::int64_t> b) const {
  const PracticeSession &s = screen_.session();
  PracticeSession::Changes changes{.startMs = a, .endMs = b, .clearStart = !a, .clearEnd = !b};
  if (a && b && *a < *b) {
    changes.loopMode = PracticeLoopMode::ab;
  } else if (s.loopMode() == PracticeLoopMode::ab) {
    changes.loopMode = PracticeLoopMode::none;
  }
  return s.copyWith(changes);
}

void SectionsPart::applyToSession(const std::optional<QString> &slotId, const QList<PracticeSlot> &sections) {
  // The id is restored before the bounds because withBounds copies screen_.session(); the other
  // way round it would start from the section being left. If no section has the id, the session
  // keeps its A and B.
  PracticeSession next = screen_.session().copyWith({.slotId = slotId, .clearSlot = !slotId});
  screen_.viewModel_->restore(next);
  if (!slotId) return;
  for (const PracticeSlot &slot : sections) {
    if (slot.id() == *slotId) {
      screen_.viewModel_->restore(withBounds(slot.aMs(), slot.bMs()));
      return;
    }
  }
}

// Returns true when the write finished. The pack comes by value, so it lives in the coroutine
// frame across the await, and the QPointer turns null if the repository is destroyed meanwhile.
// Callers have already put the change into screen_.pack_, so a failure has to be undone here.
QCoro::Task<bool> SectionsPart::storeChange(DancePack changed) {
  const auto life = screen_.life();
  QPointer<LocalPackRepository> repository = screen_.packRepository_;
  if (!repository) co_return false;
  std::exception_ptr failure;
  try {
    auto upsertCall = repository->upsert(changed);
    co_await upsertCall;
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  // The screen may have been destroyed during the await, so this test comes before screen_ is
  // touched again. A screen that still exists but is not mounted gets its pack back below, without
  // the rebuild and the notice.
  if (life.destroyed()) co_return false;
  logFailure("saving a section", failure);
  // Never show a section change that was not stored.
  if (repository) {
    if (std::optional<DancePack> stored = repository->byId(changed.id())) {
      // Must precede the byId calls below, which search screen_.pack_. A new section whose write
      // failed is then no longer found, and the session moves to the stored last section, else to
      // the first, else to none.
      screen_.pack_ = stored;
      const std::optional<QString> &current = screen_.session().slotId();
      if (current && !byId(current)) {
        std::optional<QString> fallback = stored->lastSlotId();
        if (!fallback || !byId(fallback)) {
          fallback = stored->practiceSlots().isEmpty() ? std::nullopt
                                                       : std::optional<QString>(stored->practiceSlots().first().id());
        }
        screen_.viewModel_->setSlot(fallback);
      }
    }
  }
  if (!screen_.mounted_) co_return false;
  screen_.rebuild();
  if (screen_.deps_.prompts) {
    screen_.deps_.prompts->notify(QStringLiteral("练习段未能保存：") + failureText(failure));
  }
  co_return false;
}

QCoro::Task<void> SectionsPart::saveCurrentAb() {
  if (!screen_.mounted_) co_return;
  // A alone is enough to save a section; B may stay unset.
  if (!screen_.session().startMs()) {
    screen_.flash(QStringLiteral("请先点 A 标记起点，再点 B（可选）后保存"));
    co_return;
  }
  auto editSlotCall = edit(std::nullopt, true);
  co_await editSlotCall;
}

QCoro::Task<void> SectionsPart::edit(std::optional<PracticeSlot> existing, bool forceCaptureAb) {
  const auto life = screen_.life();
  if (!screen_.pack_ || !screen_.mounted_ || !screen_.deps_.prompts) co_return;
  const bool isNew = !existing;
  SlotDialogRequest request;
  request.isNew = isNew;
  request.proposedName = existing ? existing->name() : proposedName();
  std::optional<double> speed = existing ? existing->speed() : std::nullopt;
  // A stored speed wins. The reference speed is proposed just for a section without one, and then
  // only when the current A and B are to be captured.
  if (!speed && forceCaptureAb) speed = screen_.referenceSpeed();
  if (speed) speed = snapSlotSpeed(*speed);
  request.proposedSpeed = speed;
  request.captureAb = isNew || forceCaptureAb;
  request.currentAMs = screen_.session().startMs();
  request.currentBMs = screen_.session().endMs();
  if (existing) {
    request.storedAMs = existing->aMs();
    request.storedBMs = existing->bMs();
  }
  auto editSlotCall = screen_.deps_.prompts->editSlot(request);
  const std::optional<SlotDialogResult> result = co_await editSlotCall;
  // life is tested first, before anything of the screen is read after the dialog. Removing from
  // the dialog of a new section simply ends here, since nothing was stored yet.
  if (life.gone() || !result || result->action == SlotDialogResult::Action::cancel) co_return;
  if (result->action == SlotDialogResult::Action::remove) {
    if (existing) {
      auto deleteSlotCall = remove(*existing);
      co_await deleteSlotCall;
    }
    co_return;
  }
  if (!screen_.pack_) co_return;
  QString name = result->name.trimmed();
  if (name.isEmpty()) name = QStringLiteral("未命名段");
  // captureAb is true for a new section, so existing is dereferenced below only when it is set.
  // Captured bounds are read from the session now, after the dialog, not from the values put into
  // the request.
  const bool capture = request.captureAb || result->overwriteAb;
  const std::optional<std::int64_t> a = capture ? screen_.session().startMs() : existing->aMs();
  const std::optional<std::int64_t> b = capture ? screen_.session().endMs() : existing->bMs();

  if (isNew) {
    // Two sections saved within one millisecond still get ids of their own.
    std::int64_t stamp = epochMillisecondsNow();
    // If slot_1000 is already in the pack, the loop tries slot_1001 and goes on until an id is
    // free. byId and the pack are both local, so nothing can take the id in between.
    QString id = QStringLiteral("slot_") + QString::number(stamp);
    while (byId(id)) id = QStringLiteral("slot_") + QString::number(++stamp);
    const PracticeSlot slot(id, name, a, b,
                            result->speed ? result->speed : std::optional<double>(screen_.referenceSpeed()));
    QList<PracticeSlot> sections = screen_.pack_->practiceSlots();
    sections.append(slot);
    const DancePack changed = screen_.pack_->copyWith({.lastSlotId = id, .practiceSlots = sections});
    // Set before the write so that the screen shows the section at once; storeChange puts the
    // stored pack back if the write fails.
    screen_.pack_ = changed;
    showSlotHint_ = false;
    PracticeSession next = screen_.session().copyWith({.slotId = id});
    screen_.viewModel_->restore(next);
    screen_.viewModel_->restore(withBounds(a, b));
    auto storeSectionChangeCall = storeChange(changed);
    const bool stored = co_await storeSectionChangeCall;
    if (stored && !life.gone()) screen_.flash(QStringLiteral("已存「") + name + QStringLiteral("」"));
    co_return;
  }

  // Built anew instead of with copyWith, so an unset bound or speed really is unset afterwards. A
  // new section without a chosen speed falls back to the reference speed instead.
  const PracticeSlot updated(existing->id(), name, a, b, result->speed);
  // The speed just chosen in the dialog is the section's until the speed is set by hand again.
  if (speedChosenInSlot_ == existing->id()) speedChosenInSlot_.reset();
  QList<PracticeSlot> sections;
  for (const PracticeSlot &slot : screen_.pack_->practiceSlots()) {
    sections.append(slot.id() == existing->id() ? updated : slot);
  }
  const DancePack changed = screen_.pack_->copyWith({.lastSlotId = existing->id(), .practiceSlots = sections});
  screen_.pack_ = changed;
  // Only the current section's bounds belong in the session. For another section a rebuild is
  // enough to show the change.
  if (screen_.session().slotId() == existing->id()) {
    screen_.viewModel_->restore(withBounds(a, b));
  } else {
    screen_.rebuild();
  }
  auto storeSectionChangeCall2 = storeChange(changed);
  const bool stored = co_await storeSectionChangeCall2;
  if (stored && !life.gone()) screen_.flash(QStringLiteral("已更新「") + name + QStringLiteral("」"));
}

QCoro::Task<void> SectionsPart::remove(PracticeSlot slot) {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  // Preparation and training stop before the count check and the question, so they are cancelled
  // even when the deletion is declined.
  screen_.cancelPreparation();
  screen_.trainingPart().cancel();
  if (!screen_.pack_) co_return;
  if (screen_.pack_->practiceSlots().size() < 2) {
    screen_.flash(QStringLiteral("至少保留一段"));
    co_return;
  }
  if (!screen_.deps_.prompts) co_return;
  auto confirmDeleteSlotCall = screen_.deps_.prompts->confirmDeleteSlot(slot.name());
  const bool confirmed = co_await confirmDeleteSlotCall;
  if (!confirmed || life.gone() || !screen_.pack_) co_return;
  // Filtered from the pack as it is after the dialog, by id, so changes made while the question
  // was open are kept.
  QList<PracticeSlot> remaining;
  for (const PracticeSlot &s : screen_.pack_->practiceSlots()) {
    if (s.id() != slot.id()) remaining.append(s);
  }
  // The screen's copy may have lost the section meanwhile; the last one always stays.
  if (remaining.isEmpty() || remaining.size() == screen_.pack_->practiceSlots().size()) co_return;
  // Deleting the current section makes the first remaining one current: from s1, s2 and s3 with s1
  // current, deleting s1 selects s2. Deleting s3 leaves s1 current.
  std::optional<QString> current = screen_.session().slotId();
  if (current == slot.id()) current = remaining.first().id();
  DancePack::Changes changes{.practiceSlots = remaining};
  if (current) changes.lastSlotId = *current;
  const DancePack changed = screen_.pack_->copyWith(changes);
  screen_.pack_ = changed;
  applyToSession(current, remaining);
  auto storeSectionChangeCall = storeChange(changed);
  const bool stored = co_await storeSectionChangeCall;
  if (stored && !life.gone()) screen_.flash(QStringLiteral("已删除「") + slot.name() + QStringLiteral("」"));
}

QCoro::Task<void> SectionsPart::longPress(PracticeSlot slot) {
  const auto life = screen_.life();
  if (!screen_.mounted_ || !screen_.deps_.prompts) co_return;
  auto slotActionsCall = screen_.deps_.prompts->slotActions(slot.name());
  const std::optional<QString> action = co_await slotActionsCall;
  if (!action || life.gone()) co_return;
  // The prompt answers with one of these three keys; any other text does nothing. edit gets false,
  // so the stored A and B stay unless the dialog asks to overwrite them.
  if (*action == QStringLiteral("edit")) {
    auto editSlotCall = edit(slot, false);
    co_await editSlotCall;
  } else if (*action == QStringLiteral("rename")) {
    auto quickRenameSlotCall = quickRename(slot);
    co_await quickRenameSlotCall;
  } else if (*action == QStringLiteral("delete")) {
    auto deleteSlotCall = remove(slot);
    co_await deleteSlotCall;
  }
}

QCoro::Task<void> SectionsPart::quickRename(PracticeSlot slot) {
  const auto life = screen_.life();
  if (!screen_.pack_ || !screen_.mounted_ || !screen_.deps_.prompts) co_return;
  auto renameSlotCall = screen_.deps_.prompts->renameSlot(slot.name());
  const std::optional<QString> text = co_await renameSlotCall;
  if (!text || life.gone() || !screen_.pack_) co_return;
  const QString name = text->trimmed();
  // An empty name cancels the rename, whereas edit replaces it with 未命名段.
  if (name.isEmpty()) co_return;
  QList<PracticeSlot> sections;
  for (const PracticeSlot &s : screen_.pack_->practiceSlots()) {
    // Copies the pack's present section, not the slot passed in, so bounds or speed changed while
    // the dialog was open survive.
    sections.append(s.id() == slot.id() ? s.copyWith({.name = name}) : s);
  }
  const DancePack changed = screen_.pack_->copyWith({.practiceSlots = sections});
  screen_.pack_ = changed;
  screen_.rebuild();
  auto storeSectionChangeCall = storeChange(changed);
  const bool stored = co_await storeSectionChangeCall;
  if (stored && !life.gone()) screen_.flash(QStringLiteral("已重命名为「") + name + QStringLiteral("」"));
}

QCoro::Task<void> SectionsPart::jump(PracticeSlot slot) {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  screen_.trainingPart().cancel();
  if (screen_.recordingActive()) co_return;
  // The section being left takes the current A, B and speed.
  auto updateActiveSlotBoundsCall = updateActiveBounds(false);
  co_await updateActiveSlotBoundsCall;
  if (life.gone()) co_return;
  // Has to wait until updateActiveBounds is done: sectionSpeed reads this mark to decide which
  // speed the section being left takes.
  speedChosenInSlot_.reset();
  // withBounds leaves a loop other than ab alone when the target has no ordered A and B, so the
  // eightCount loop is dealt with here first.
  screen_.viewModel_->setLoop(PracticeLoopMode::eightCount, false);
  screen_.viewModel_->restore(screen_.session().copyWith({.slotId = slot.id()}));
  screen_.viewModel_->restore(withBounds(slot.aMs(), slot.bMs()));
  // A stored speed no player takes plays at normal speed and stays stored as it is.
  const bool speedRefused = slot.speed() && !isPlaybackSpeed(*slot.speed());
  // A section without a speed leaves the playback speed unchanged, and one without A is entered
  // without a seek.
  if (slot.speed()) {
    auto setSpeedCall = screen_.transportPart().setSpeed(playbackSpeedOrNormal(*slot.speed()), true);
    co_await setSpeedCall;
    if (life.gone()) co_return;
  }
  if (slot.aMs()) {
    auto seekCall = screen_.primary_->seek(milliseconds(*slot.aMs()));
    co_await seekCall;
    if (life.gone()) co_return;
  }
  auto persistProgressCall = screen_.persistProgress(true);
  co_await persistProgressCall;
  if (life.gone()) co_return;
  QString text = QStringLiteral("跳入「") + slot.name() + QStringLiteral("」");
  if (slot.aMs() && slot.bMs()) {
    text += QStringLiteral(" · ") + practiceTime(*slot.aMs()) + QStringLiteral("–") + practiceTime(*slot.bMs());
  } else if (slot.aMs()) {
    text += QStringLiteral(" · A ") + practiceTime(*slot.aMs());
  }
  if (speedRefused) {
    text += QStringLiteral(" · ") + kStoredSpeedRefused;
  } else if (slot.speed()) {
    text += QStringLiteral(" · ") + practiceSpeed(*slot.speed());
  }
  screen_.flash(text);
}

// Works on the stored section and leaves the session's own A and B alone. With clear set, both
// stored bounds go and the speed stays.
QCoro::Task<void> SectionsPart::updateActiveBounds(bool clear) {
  if (!screen_.pack_ || !screen_.session().slotId()) co_return;
  const QString id = *screen_.session().slotId();
  const std::optional<std::int64_t> a = screen_.session().startMs();
  const std::optional<std::int64_t> b = screen_.session().endMs();
  QList<PracticeSlot> sections;
  for (const PracticeSlot &slot : screen_.pack_->practiceSlots()) {
    if (slot.id() != id) {
      sections.append(slot);
    } else if (clear) {
      sections.append(slot.copyWith({.clearA = true, .clearB = true}));
    } else {
      // An unset bound keeps the stored one here; the progress save clears it.
      sections.append(slot.copyWith({.aMs = a, .bMs = b, .speed = sectionSpeed(slot)}));
    }
  }
  const DancePack changed = screen_.pack_->copyWith({.lastSlotId = id, .practiceSlots = sections});
  screen_.pack_ = changed;
  // The strip shows the section's speed.
  screen_.rebuild();
  // The result is not needed, because storeChange reports a failure itself. Nothing of the screen
  // is touched after the await, so no life test follows.
  auto storeSectionChangeCall = storeChange(changed);
  co_await storeSectionChangeCall;
}

void SectionsPart::hideHint() {
  showSlotHint_ = false;
  screen_.rebuild();
}

// Without a current section this stores an unset id, which also drops an earlier mark.
void SectionsPart::speedSetByHand() { speedChosenInSlot_ = screen_.session().slotId(); }
