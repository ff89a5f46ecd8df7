#pragma once
// A card of the settings page: a title above its child on the surface colour, with a
// hairline border and rounded corners.
#include <QWidget>

class SettingsCard : public QWidget {
  Q_OBJECT
 public:
  SettingsCard(const QString &title, QWidget *child, QWidget *parent = nullptr);
  QString title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString title_;
};
