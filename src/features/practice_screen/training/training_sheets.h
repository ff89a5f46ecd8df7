#pragma once
// The training plan panel and the progress matrix.
#include <functional>
#include <optional>

#include <QList>
#include <QWidget>

#include "core/records/dance_pack.h"
#include "features/practice_screen/support/practice_sheets.h"
#include "features/practice_screen/training/training_run.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QPushButton;

// "串段练习": which sections, how many passes, the rest and the speed step.
class TrainingPlanSheet : public QWidget {
  Q_OBJECT
 public:
  TrainingPlanSheet(QList<PracticeSlot> slotList, std::optional<TrainingPlan> plan, QWidget *parent = nullptr);

  const TrainingPlanChoices &choices() const { return choices_; }
  // The plan of "保存并开始串练"; none while nothing is ticked.
  std::optional<TrainingPlan> plan() const { return choices_.plan(slots_); }

 signals:
  void cancelled();
  void accepted(TrainingPlan plan);

 private:
  void refresh();

  QList<PracticeSlot> slots_;
  TrainingPlanChoices choices_;
  QPushButton *start_ = nullptr;
};

// "练过标记（段 × 速度）": one row per section (or "整段"), one cell per speed.
class ProgressMatrixSheet : public QWidget {
  Q_OBJECT
 public:
  static const QList<double> &speeds();
  static inline const QString kWholePackId = QStringLiteral("__pack__");

  ProgressMatrixSheet(DancePack pack, PracticeSheets::CycleMark onCycle, QWidget *parent = nullptr);

  const DancePack &pack() const { return pack_; }

 signals:
  void closeRequested();

 private:
  void rebuildTable();
  void cycle(QString slotId, double speed);

  DancePack pack_;
  PracticeSheets::CycleMark onCycle_;
  QGridLayout *table_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~ProgressMatrixSheet() override { *alive_ = false; }
};
