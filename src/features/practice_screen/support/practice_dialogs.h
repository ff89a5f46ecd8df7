/*
 * Puts the PracticePrompts interface on screen with widgets, including the prompts for which the
 * interface has a default answer. Each question is a coroutine that the caller awaits, while
 * notify and snack return at once. The review panel's players come from a factory that is handed
 * over after construction, because the constructor takes only the page.
 */
#pragma once
// The practice screen's dialogs, panels and notices, shown on the window's overlay
// layer above the page they are given.
#include <QPointer>
#include <QWidget>

#include "features/practice_screen/follow/follow_sheets.h"
#include "features/practice_screen/support/practice_prompts.h"

class PracticeDialogs : public PracticePrompts {
 public:
  explicit PracticeDialogs(QWidget *context) : context_(context) {}

  QCoro::Task<bool> askRelocateVideo(QString message) override;
  QCoro::Task<std::optional<SlotDialogResult>> editSlot(SlotDialogRequest request) override;
  QCoro::Task<bool> confirmDeleteSlot(QString name) override;
  QCoro::Task<std::optional<QString>> renameSlot(QString name) override;
  QCoro::Task<std::optional<QString>> slotActions(QString name) override;
  QCoro::Task<std::optional<std::pair<std::int64_t, std::int64_t>>> editLoopRange(LoopRangeRequest request) override;
  void notify(QString text) override;
  QCoro::Task<std::optional<bool>> reviewFollow(QString videoPath, bool canCompare) override;
  QCoro::Task<std::optional<PracticeTake>> takeHistory(TakeHistoryRequest request) override;
  QCoro::Task<bool> confirmDeleteTake() override;
  void snack(QString text, std::chrono::milliseconds duration, QString actionLabel,
             std::function<void()> action) override;

  // The players of the review panel.
  void setPlayerFactory(ReviewPlayerFactory players) { players_ = std::move(players); }

 private:
  // Guarded pointer: the page is not owned here and may be destroyed while a question is still
  // awaited, after which this reads null instead of dangling.
  QPointer<QWidget> context_;
  ReviewPlayerFactory players_;
};
