#pragma once
// "设 BPM（歌速）": the analysis button, tap tempo, the number field, clear/cancel/save.
#include <functional>
#include <optional>

#include <QWidget>

#include "features/practice_screen/support/practice_sheets.h"
#include "features/practice_screen/beats/tap_tempo.h"

class QLabel;
class QLineEdit;
class QPushButton;

class BpmPickerSheet : public QWidget {
  Q_OBJECT
 public:
  // `notify` shows the panel's snackbar.
  BpmPickerSheet(std::optional<double> initialBpm, PracticeSheets::Analyze onAnalyze,
                 std::function<void(QString)> notify, QWidget *parent = nullptr);

  // The tap area's action; `now` for tests.
  void tapBeat(TapTempo::Clock::time_point now = TapTempo::Clock::now());
  void resetTaps();
  QCoro::Task<void> runAnalyze();
  // "保存": closes with the value, or shows the snackbar and stays open.
  void save();

  const TapTempo &taps() const { return taps_; }
  QLineEdit *field() const { return field_; }
  QString tapTitle() const;
  QString tapHint() const;
  bool analyzing() const { return analyzing_; }

 signals:
  // 40..240 to save, -1 to clear; cancelled() for none.
  void chosen(double value);
  void cancelled();

 private:
  void refresh();

  PracticeSheets::Analyze onAnalyze_;
  std::function<void(QString)> notify_;
  TapTempo taps_;
  bool analyzing_ = false;
  QPushButton *analyze_ = nullptr;
  QPushButton *tapArea_ = nullptr;
  QPushButton *reset_ = nullptr;
  QLineEdit *field_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~BpmPickerSheet() override { *alive_ = false; }
};
