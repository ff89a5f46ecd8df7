#pragma once
// The kit's circular progress indicator: a primary-coloured arc turning over a
// line-coloured track. It animates only while visible.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class KoSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit KoSpinner(int diameter = 36, QWidget *parent = nullptr);
  QSize sizeHint() const override { return {diameter_, diameter_}; }
  bool isAnimating() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  int diameter_;
  QTimer timer_;
  QElapsedTimer clock_;
};
