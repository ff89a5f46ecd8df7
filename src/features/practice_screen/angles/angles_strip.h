#pragma once
// "正面", one button per angle, "+侧", "+背"; shown while a pack is open.
#include <QString>
#include <QWidget>

class PracticeScreenState;

class AnglesStrip : public QWidget {
  Q_OBJECT
 public:
  explicit AnglesStrip(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();

 private:
  PracticeScreenState *state_;
  QWidget *row_;
  QString shownKey_;
};
