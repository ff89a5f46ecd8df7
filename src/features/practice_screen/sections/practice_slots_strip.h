#pragma once
// The saved sections: a header (label, "练过标记", the menu of the current section),
// the hint while it is shown, and a sideways list of the save chip and one chip per
// section. The chips are made again only when the sections,
// their labels or the current section change.
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "core/records/practice_slot.h"

class PracticeScreenState;
class ProgressMarksButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

// A section chip: a tap jumps, a long press (or a right click) opens its actions.
class SlotChip : public QPushButton {
  Q_OBJECT
 public:
  SlotChip(QString label, bool selected, QWidget *parent = nullptr);

 signals:
  void longPressed();

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  QTimer hold_;
  bool held_ = false;
};

class PracticeSlotsStrip : public QWidget {
  Q_OBJECT
 public:
  explicit PracticeSlotsStrip(PracticeScreenState *state, QWidget *parent = nullptr);

  void refresh();

  QPushButton *saveChip() const { return save_; }
  QList<SlotChip *> chips() const { return chips_; }
  QToolButton *manageButton() const { return manage_; }
  QWidget *hint() const { return hint_; }
  ProgressMarksButton *progressMarksButton() const { return marks_; }

 private:
  PracticeScreenState *state_;
  QToolButton *manage_;
  ProgressMarksButton *marks_;
  QWidget *hint_;
  QScrollArea *scroll_;
  QHBoxLayout *row_;
  QPushButton *save_;
  QList<SlotChip *> chips_;
  QStringList shownKeys_;
};
