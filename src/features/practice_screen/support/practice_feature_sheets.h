/*
 * Declares the widget side of PracticeSheets as a QObject child of the page it serves. The
 * questions and panels are coroutines that finish when their panel closes; showAnalysisProgress
 * and snackbar return at once instead, the former with a function that closes its dialog.
 */
#pragma once
// The panels of the training run, progress marks, beats and annotations on the
// window's overlay.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "features/practice_screen/support/practice_sheets.h"

class PracticeFeatureSheets : public QObject, public PracticeSheets {
  Q_OBJECT
 public:
  explicit PracticeFeatureSheets(QWidget *context);

  QCoro::Task<std::optional<TrainingPlan>> trainingPlan(QList<PracticeSlot> usable,
                                                        std::optional<TrainingPlan> plan) override;
  QCoro::Task<void> progressMatrix(DancePack pack, CycleMark onCycle) override;
  QCoro::Task<std::optional<double>> bpmPanel(std::optional<double> initialBpm, Analyze onAnalyze) override;
  QCoro::Task<EightCountSetupChoice> eightCountSetup() override;
  QCoro::Task<std::optional<QString>> chooseBeatsFile() override;
  std::function<void()> showAnalysisProgress() override;
  QCoro::Task<void> annotations(AnnotationSheetRequest request) override;
  void snackbar(QString text, std::chrono::milliseconds duration) override;

 private:
  // Every method tests this first. Once it is null nothing can be shown, and the caller gets the
  // same kind of answer as for a closed panel.
  QPointer<QWidget> context_;
};
