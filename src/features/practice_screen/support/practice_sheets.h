#pragma once
// The panels and dialogs of the training run, the progress marks, the beats and the
// annotations, behind an interface so the screen's state runs without widgets. Each
// question answers none when it was closed without a choice.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QCoroTask>

#include "core/records/dance_pack.h"
#include "core/records/practice_slot.h"
#include "core/records/training_plan.h"
#include "core/records/practice_annotation.h"

// What the annotation panel is opened with.
struct AnnotationSheetRequest {
  QList<PracticeAnnotation> entries;
  std::int64_t durationMs = 0;
  std::int64_t positionMs = 0;
  QString sourceId;
  // The library folder; the export never writes inside it.
  QString libraryRoot;
  // Stores the source's new list; fails when the store fails.
  std::function<QCoro::Task<void>(QList<PracticeAnnotation>)> onSave;
  // Pauses the reference and seeks it.
  std::function<QCoro::Task<void>(std::int64_t)> onSeek;
};

// The answer of the "开启 8 拍循环" dialog.
enum class EightCountSetupChoice { cancel, bpm, count1 };

class PracticeSheets {
 public:
  using CycleMark = std::function<QCoro::Task<DancePack>(QString slotId, double speed)>;
  using Analyze = std::function<QCoro::Task<std::optional<double>>()>;

  static constexpr std::chrono::milliseconds kDefaultNotice{4000};

  virtual ~PracticeSheets() = default;
  // The plan panel over the usable sections.
  virtual QCoro::Task<std::optional<TrainingPlan>> trainingPlan(QList<PracticeSlot> usable,
                                                                std::optional<TrainingPlan> plan) = 0;
  // The progress matrix; ends when it is closed.
  virtual QCoro::Task<void> progressMatrix(DancePack pack, CycleMark onCycle) = 0;
  // The BPM panel: 40..240 to save, -1 to clear, none to cancel.
  virtual QCoro::Task<std::optional<double>> bpmPanel(std::optional<double> initialBpm, Analyze onAnalyze) = 0;
  virtual QCoro::Task<EightCountSetupChoice> eightCountSetup() = 0;
  // The open-file dialog limited to json files; none when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseBeatsFile() = 0;
  // The analysis' progress dialog; the answer closes it.
  virtual std::function<void()> showAnalysisProgress() = 0;
  // The annotation panel; ends when it is closed.
  virtual QCoro::Task<void> annotations(AnnotationSheetRequest request) = 0;
  // A floating notice for `duration`.
  virtual void snackbar(QString text, std::chrono::milliseconds duration = kDefaultNotice) = 0;
};
