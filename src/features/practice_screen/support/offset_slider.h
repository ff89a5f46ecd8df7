#pragma once
// An offset slider from -2 to 2 s in 0.1 s steps with its caption and value text.
#include <QString>
#include <QWidget>

class QLabel;
class QSlider;

class OffsetSlider : public QWidget {
  Q_OBJECT
 public:
  OffsetSlider(QString caption, QString key, QWidget *parent = nullptr);
  void setOffset(double seconds);
  QSlider *slider() const { return slider_; }
  QLabel *valueText() const { return text_; }
  // "+0.00s" for zero and above, "-0.50s" below.
  static QString offsetText(double seconds);

 signals:
  void offsetMoved(double seconds);

 private:
  QSlider *slider_;
  QLabel *text_;
};
