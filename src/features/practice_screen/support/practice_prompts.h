#pragma once
// The dialogs, panels and notices the practice screen asks for, behind an interface
// so its state runs without widgets. Every question answers none (or false) when it
// was closed without a choice.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QCoroTask>

#include "core/records/practice_take.h"

// The section dialog for a new section or an existing one.
struct SlotDialogRequest {
  bool isNew = true;
  QString proposedName;
  // The default speed proposed (already snapped to one of practiceSlotSpeeds()).
  std::optional<double> proposedSpeed;
  // The line about the current A/B is shown instead of the overwrite check box.
  bool captureAb = true;
  // The practice state's current A and B.
  std::optional<std::int64_t> currentAMs;
  std::optional<std::int64_t> currentBMs;
  // An existing section's stored A and B.
  std::optional<std::int64_t> storedAMs;
  std::optional<std::int64_t> storedBMs;
};

struct SlotDialogResult {
  enum class Action { save, cancel, remove };
  Action action = Action::cancel;
  // The name field's text as typed (the screen trims it).
  QString name;
  // The chosen default speed; none = "不指定".
  std::optional<double> speed;
  // Existing section: "用当前 A/B 覆盖本段" was ticked.
  bool overwriteAb = false;
};

// What the loop-range dialog starts with (all in ms).
struct LoopRangeRequest {
  std::int64_t durationMs = 0;
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::int64_t currentMs = 0;
  bool operator==(const LoopRangeRequest &) const = default;
};

// What the take history opens with.
struct TakeHistoryRequest {
  QList<PracticeTake> takes;
  std::int64_t storedBytes = 0;
  // Asks, deletes and answers whether the take is gone.
  std::function<QCoro::Task<bool>(PracticeTake)> deleteTake;
};

class PracticePrompts {
 public:
  virtual ~PracticePrompts() = default;
  // "重新定位示范视频" with `message`; true for "选择文件".
  virtual QCoro::Task<bool> askRelocateVideo(QString message) = 0;
  virtual QCoro::Task<std::optional<SlotDialogResult>> editSlot(SlotDialogRequest request) = 0;
  // "删除练习段": true for "删除".
  virtual QCoro::Task<bool> confirmDeleteSlot(QString name) = 0;
  // "重命名练习段": the field's text for "确定".
  virtual QCoro::Task<std::optional<QString>> renameSlot(QString name) = 0;
  // The long-press panel: "edit", "rename" or "delete".
  virtual QCoro::Task<std::optional<QString>> slotActions(QString name) = 0;
  // The loop-range dialog: (A, B) in ms, (-1, -1) to clear.
  virtual QCoro::Task<std::optional<std::pair<std::int64_t, std::int64_t>>> editLoopRange(LoopRangeRequest request) = 0;
  // A floating notice of 4 seconds.
  virtual void notify(QString text) = 0;

  // The follow recording's panels. The review answers true for "与参考对照".
  virtual QCoro::Task<std::optional<bool>> reviewFollow(QString videoPath, bool canCompare) {
    co_return std::nullopt;
  }
  // The take history: the take chosen for comparison.
  virtual QCoro::Task<std::optional<PracticeTake>> takeHistory(TakeHistoryRequest request) { co_return std::nullopt; }
  // "删除这条录像？": true for "删除".
  virtual QCoro::Task<bool> confirmDeleteTake() { co_return false; }
  // A notice shown for `duration`; with an action it stays until used or dismissed.
  virtual void snack(QString text, std::chrono::milliseconds duration, QString actionLabel,
                     std::function<void()> action) {
    notify(text);
  }
};
