#pragma once
// The app bar of a pushed page: page background, a back arrow and the title. The
// arrow asks the page navigator to pop the page; a page that refuses stays.
#include <QWidget>

class QLabel;
class QToolButton;

class KoAppBar : public QWidget {
  Q_OBJECT
 public:
  explicit KoAppBar(const QString &title, QWidget *parent = nullptr);
  QToolButton *backButton() const { return back_; }
  void setBackVisible(bool visible);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QToolButton *back_;
  QLabel *title_;
};
