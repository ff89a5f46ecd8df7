/*
 * Replaces the practice screen's panels in tests with answers prepared beforehand. Each panel logs
 * its request in `asked`, and those that give a result take it from the front of a queue, or use a
 * cancel-like fallback when the queue is empty. Optional hooks run as coroutines while a panel
 * counts as open and are awaited, so the panel returns only after its hook has finished. Tests
 * fill queues and hooks first, then read the recorded requests, counters and snackbars.
 */
#pragma once
// The training, progress-mark, beats and annotation panels answered from queues.
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QStringList>

#include "features/practice_screen/support/practice_sheets.h"

namespace fixtures {

class QueueSheets : public PracticeSheets {
 public:
  // A queued nullopt gives the same answer as an empty queue but uses up an entry, so it can stand
  // before a later real plan.
  std::deque<std::optional<TrainingPlan>> plans;
  std::vector<std::pair<QList<PracticeSlot>, std::optional<TrainingPlan>>> planRequests;
  std::deque<std::optional<double>> bpms;
  std::vector<std::optional<double>> bpmRequests;
  // Runs while the BPM panel is open (e.g. its analysis button).
  std::function<QCoro::Task<void>(Analyze)> whileBpmPanelOpen;
  std::deque<EightCountSetupChoice> setups;
  std::deque<std::optional<QString>> beatsFiles;
  // Runs while the matrix is open with its callback.
  std::function<QCoro::Task<void>(DancePack, CycleMark)> whileMatrixOpen;
  // Runs while the annotation panel is open.
  std::function<QCoro::Task<void>(AnnotationSheetRequest)> whileAnnotationsOpen;
  std::vector<AnnotationSheetRequest> annotationRequests;
  int progressShown = 0;
  int progressClosed = 0;
  QStringList asked;
  std::vector<std::pair<QString, std::chrono::milliseconds>> snackbars;

  // With a and b queued, successive calls give a, b, then the fallback each time. The value is
  // moved out before the pop, which destroys the front element.
  template <typename T>
  static T next(std::deque<T> &queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }

  QCoro::Task<std::optional<TrainingPlan>> trainingPlan(QList<PracticeSlot> usable,
                                                        std::optional<TrainingPlan> plan) override {
    asked << QStringLiteral("plan");
    planRequests.emplace_back(usable, plan);
    co_return next<std::optional<TrainingPlan>>(plans, std::nullopt);
  }
  QCoro::Task<void> progressMatrix(DancePack pack, CycleMark onCycle) override {
    asked << QStringLiteral("matrix");
    if (whileMatrixOpen) {
      auto running = whileMatrixOpen(std::move(pack), std::move(onCycle));
      co_await running;
    }
  }
  QCoro::Task<std::optional<double>> bpmPanel(std::optional<double> initialBpm, Analyze onAnalyze) override {
    asked << QStringLiteral("bpm");
    bpmRequests.push_back(initialBpm);
    if (whileBpmPanelOpen) {
      auto running = whileBpmPanelOpen(std::move(onAnalyze));
      co_await running;
    }
    // The queue is read only after the hook has finished, so the hook itself may still push the
    // answer.
    co_return next<std::optional<double>>(bpms, std::nullopt);
  }
  QCoro::Task<EightCountSetupChoice> eightCountSetup() override {
    asked << QStringLiteral("eight setup");
    co_return next(setups, EightCountSetupChoice::cancel);
  }
  QCoro::Task<std::optional<QString>> chooseBeatsFile() override {
    asked << QStringLiteral("beats file");
    co_return next<std::optional<QString>>(beatsFiles, std::nullopt);
  }
  std::function<void()> showAnalysisProgress() override {
    ++progressShown;
    // The closure holds a bare `this`, so the fixture must outlive it. Calling it twice counts two
    // closes.
    return [this] { ++progressClosed; };
  }
  QCoro::Task<void> annotations(AnnotationSheetRequest request) override {
    asked << QStringLiteral("annotations");
    // The copy is stored before the request is moved into the hook; the other order would record a
    // moved-from value.
    annotationRequests.push_back(request);
    if (whileAnnotationsOpen) {
      auto running = whileAnnotationsOpen(std::move(request));
      co_await running;
    }
  }
  void snackbar(QString text, std::chrono::milliseconds duration) override { snackbars.emplace_back(text, duration); }

  QString lastSnackbar() const { return snackbars.empty() ? QString() : snackbars.back().first; }
};

}  // namespace fixtures
