#pragma once
// A row of items that wraps onto further lines when it runs out of width, each line
// vertically centred; used for the practice screen's bars.
#include <QLayout>
#include <QList>

class KoFlowLayout : public QLayout {
 public:
  explicit KoFlowLayout(QWidget *parent = nullptr, int hSpacing = 8, int vSpacing = 6);
  ~KoFlowLayout() override;

  void addItem(QLayoutItem *item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem *itemAt(int index) const override { return items_.value(index); }
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect &rect) override;

 private:
  int arrange(const QRect &rect, bool apply) const;
  QList<QLayoutItem *> items_;
  int hSpacing_;
  int vSpacing_;
};
