/*
 * Declares a tab button that keeps its selected state from construction and reports clicks through
 * a callback.
 */
#pragma once
// The underlined tab of the practice modes.
#include <functional>

#include <QAbstractButton>

class KoModeTab : public QAbstractButton {
  Q_OBJECT
 public:
  KoModeTab(QString label, bool selected, std::function<void()> onPressed = {}, QWidget *parent = nullptr);

  bool isSelectedTab() const { return selected_; }
  QColor textColour() const;
  QColor underlineColour() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  // Left empty so that a click does not toggle the checkable button; its checked state would
  // otherwise drift away from selected_.
  void nextCheckState() override {}
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  QFont labelFont() const;
  bool selected_;
  std::function<void()> onPressed_;
  bool hovered_ = false;
};
