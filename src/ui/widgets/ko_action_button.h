#pragma once
// The compact labelled button of the practice screen's bars: transparent, the
// pale selected form with a check mark, or the dark primary pill.
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QIcon>

struct KoActionButtonOptions {
  QString tooltip;                  // empty: no tooltip
  std::optional<QIcon> icon;
  QString label;
  std::function<void()> onTap;      // empty: taps are ignored, the look stays the same
  bool selected = false;
  bool primary = false;
};

class KoActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit KoActionButton(KoActionButtonOptions options, QWidget *parent = nullptr);

  const KoActionButtonOptions &options() const { return options_; }
  // Replaces the look and the action in place, so a bar that changes many times a
  // second keeps its buttons (and their focus) instead of making new ones.
  void setOptions(KoActionButtonOptions options);
  QColor foreground() const;
  QColor background() const;
  qreal cornerRadius() const { return options_.primary ? 24 : 10; }
  // An icon is drawn when one is given, or a check mark when selected and not primary.
  bool showsLeadingIcon() const { return options_.icon.has_value() || (options_.selected && !options_.primary); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void nextCheckState() override {}
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  QFont labelFont() const;
  KoActionButtonOptions options_;
  bool hovered_ = false;
};
