#pragma once
// A one-line plain label that ends in an ellipsis where it is cut, and lets a layout
// make it narrower than its text. Rich or wrapped text is drawn as QLabel draws it.
#include <QLabel>

class KoElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  bool singleLine() const;
};
