#pragma once
// The practice screen's dialogs, panels and notices, shown on the window's overlay
// layer above the page they are given.
#include <QPointer>
#include <QWidget>

#include "features/practice_screen/practice_prompts.h"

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

 private:
  QPointer<QWidget> context_;
};
