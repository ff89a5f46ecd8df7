#pragma once
// The scrolling part of the annotation panel as one model/view list: the cards, the
// member statistics and the closing note are rows of AnnotationListModel, painted by
// AnnotationCardDelegate, so a panel with thousands of notes lays out and paints only
// what is on screen and a save touches only the rows that changed.
#include <memory>
#include <optional>
#include <utility>

#include <QAbstractListModel>
#include <QFont>
#include <QList>
#include <QStyledItemDelegate>

#include "core/records/practice_annotation.h"

class AnnotationListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class Row { empty, card, heading, statistics, note };
  // One row's texts (a card's title and subtitle; the text of any other row), their
  // widths on one line and the height last measured for a view width, kept with the row
  // so that a relayout after one insert measures only the new row.
  struct Line {
    Row kind = Row::note;
    QString text;
    QString subtitle;
    mutable std::pair<int, int> lineWidths{-1, -1};
    mutable int measuredWidth = -1;
    mutable int measuredHeight = 0;
  };

  explicit AnnotationListModel(QObject *parent = nullptr);

  // Replaces the cards with `entries`: the rows before and after the part that differs
  // stay as they are; the statistics are computed once and their rows replaced only
  // when their text changed.
  void setEntries(const QList<PracticeAnnotation> &entries);
  const QList<PracticeAnnotation> &entries() const { return entries_; }

  const Line &line(int row) const { return lines_.at(row); }
  // The annotation of a card row.
  std::optional<PracticeAnnotation> annotationAt(int row) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  // DisplayRole: the row's text (a card's title).
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

 private:
  void replaceRows(int first, int count, const QList<Line> &with);
  int cardRows() const { return entries_.isEmpty() ? 1 : int(entries_.size()); }

  QList<PracticeAnnotation> entries_;
  QList<Line> lines_;
  // Rows of the statistics (the heading and one per member) after the cards.
  int statisticsRows_ = 0;
};

struct AnnotationRowLook;

// Paints the rows in the panel's look with one set of fonts and colours: cards on the
// surface with a hairline and round corners (title, subtitle and the menu's "…" at the
// end), the statistics and the notes as plain text. Heights follow the text's wrapping
// at the view's width.
class AnnotationCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit AnnotationCardDelegate(QObject *parent = nullptr);
  ~AnnotationCardDelegate() override;

  // Whether the cards' menus are usable (drawn disabled otherwise).
  void setMenusEnabled(bool enabled) { menus_ = enabled; }
  // The card row whose menu button is under the pointer, or -1.
  void setHoveredMenu(int row) { hoveredMenu_ = row; }
  // The menu button's area inside a card row's rectangle.
  static QRect menuRect(const QRect &row);

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

 private:
  int measure(const AnnotationListModel::Line &line, int width) const;

  std::unique_ptr<AnnotationRowLook> look_;
  bool menus_ = true;
  int hoveredMenu_ = -1;
};
