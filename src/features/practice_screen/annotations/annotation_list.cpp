#include "features/practice_screen/annotations/annotation_list.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include "features/practice_screen/annotations/annotation_editing.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"

namespace {

// The list's dimensions in one place.
struct Metrics {
  int rowGap = 6;          // between rows
  int cardPadding = 9;     // card edge to its content
  int textInsetX = 8;      // content edge to a card's text, left and right
  int textInsetTop = 8;    // content edge to a card's title
  int textInsetBottom = 9; // a card's subtitle to the content edge
  int lineGap = -1;        // title to subtitle (their line boxes overlap by a pixel)
  int menuWidth = 47;      // the "…" button at a card's end, and its height
  int menuIcon = 18;
  int menuGap = 6;         // text to the menu button
  int headingShift = 1;    // the heading's text sits a pixel low in its line box
  qreal cardRadius = 10;
  int titleSize = 14;
  int subtitleSize = 12;
  int headingSize = 14;
  int bodySize = 12;
  int emptySize = 13;
};
constexpr Metrics kM;

const QString kEmptyText = QStringLiteral("给难点加备注，或手动记录 C位和演唱区间。不会改动原视频。");
const QString kStatisticsHeading = QStringLiteral("成员统计（各类别内部去重；双C/合唱可多人同时计时）");
const QString kClosingNote = QStringLiteral("点记录可定位原视频。不同标注可重叠；未知区间不自动分配给任何成员。");

using Row = AnnotationListModel::Row;
using Line = AnnotationListModel::Line;

Line cardLine(const PracticeAnnotation &a) { return {Row::card, annotationCardTitle(a), annotationCardSubtitle(a)}; }

QList<Line> statisticsLines(const QList<PracticeAnnotation> &entries) {
  const std::map<QString, MemberTimes> stats = memberStatistics(entries);
  QList<Line> lines;
  if (stats.empty()) return lines;
  lines.append({Row::heading, kStatisticsHeading, {}});
  for (const auto &[name, times] : stats) lines.append({Row::statistics, memberStatisticsLine(name, times), {}});
  return lines;
}

bool sameTexts(const QList<Line> &a, const QList<Line> &b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Line &x, const Line &y) { return x.kind == y.kind && x.text == y.text; });
}

}  // namespace

// The fonts of every row, made with the delegate.
struct AnnotationRowLook {
  // A font with its metrics and the advances of the characters met so far: measuring
  // thousands of rows must neither look the font up nor shape each text again.
  struct MeasuredFont {
    QFont font;
    QFontMetrics metrics;
    mutable QHash<char16_t, int> advances;
    explicit MeasuredFont(const QFont &f) : font(f), metrics(f) {}

    // The text's width on one line. Characters of the scripts the panel shows (Latin,
    // CJK, their punctuation) are set one by one, and kerning only narrows a line, so
    // their sum is enough to tell that a line fits; other texts are shaped.
    int lineWidth(const QString &text) const {
      int sum = 0;
      for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool simple = (u < 0x0300) || (u >= 0x2000 && u < 0x2070) || (u >= 0x2E80 && u < 0xA000) ||
                            (u >= 0xAC00 && u < 0xD7B0) || (u >= 0xF900 && u < 0xFB00) || (u >= 0xFF00 && u < 0xFFF0);
        if (!simple) return metrics.horizontalAdvance(text);
        auto found = advances.constFind(u);
        if (found == advances.constEnd()) found = advances.insert(u, metrics.horizontalAdvance(c));
        sum += *found;
      }
      return sum;
    }
    // The wrapped height of `text` at `width`, given its width on one line.
    int heightOf(const QString &text, int lineWidth, int width) const {
      if (lineWidth <= width || metrics.horizontalAdvance(text) <= width) return metrics.height();
      return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
    }
    int heightOf(const QString &text, int width) const { return heightOf(text, lineWidth(text), width); }
    // The box a line of plain text takes in a row (the font's height rounded up).
    int lineBox() const { return int(std::ceil(QFontMetricsF(font).height())); }
  };

  MeasuredFont title, subtitle, heading, body, empty;

  static AnnotationRowLook make() {
    const KolvaneTheme &theme = currentKolvaneTheme();
    return {MeasuredFont(theme.font(kM.titleSize, QFont::DemiBold)), MeasuredFont(theme.font(kM.subtitleSize)),
            MeasuredFont(theme.font(kM.headingSize, QFont::DemiBold)), MeasuredFont(theme.font(kM.bodySize)),
            MeasuredFont(theme.font(kM.emptySize))};
  }
  const MeasuredFont &fontOf(Row row) const {
    switch (row) {
      case Row::empty: return empty;
      case Row::card: return title;
      case Row::heading: return heading;
      case Row::statistics: return body;
      case Row::note: return body;
    }
    return body;
  }
};

namespace {

QColor colourOf(Row row) {
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  return row == Row::empty || row == Row::note ? palette.mutedText : palette.mainText;
}

QRect cardRect(const QRect &row) { return row.adjusted(0, 0, -1, -kM.rowGap - 1); }

// A card's text area: inside the padding and insets, left of the menu button.
QRect cardTextRect(const QRect &row) {
  const QRect card = cardRect(row);
  return QRect(card.left() + kM.cardPadding + kM.textInsetX, card.top() + kM.cardPadding + kM.textInsetTop,
               card.width() - 2 * kM.cardPadding - 2 * kM.textInsetX - kM.menuGap - kM.menuWidth,
               card.height() - 2 * kM.cardPadding - kM.textInsetTop - kM.textInsetBottom);
}

}  // namespace

// ---------------------------------------------------------------- model

AnnotationListModel::AnnotationListModel(QObject *parent) : QAbstractListModel(parent) {
  lines_.append({Row::empty, kEmptyText, {}});
  lines_.append({Row::note, kClosingNote, {}});
}

void AnnotationListModel::replaceRows(int first, int count, const QList<Line> &with) {
  if (count > 0) {
    beginRemoveRows({}, first, first + count - 1);
    lines_.remove(first, count);
    endRemoveRows();
  }
  if (!with.isEmpty()) {
    beginInsertRows({}, first, first + int(with.size()) - 1);
    for (qsizetype i = 0; i < with.size(); ++i) lines_.insert(first + i, with.at(i));
    endInsertRows();
  }
}

void AnnotationListModel::setEntries(const QList<PracticeAnnotation> &entries) {
  const QList<PracticeAnnotation> old = std::exchange(entries_, entries);
  if (old.isEmpty() || entries.isEmpty()) {
    if (!(old.isEmpty() && entries.isEmpty())) {
      QList<Line> cards;
      for (const PracticeAnnotation &a : entries) cards.append(cardLine(a));
      if (entries.isEmpty()) cards.append({Row::empty, kEmptyText, {}});
      replaceRows(0, old.isEmpty() ? 1 : int(old.size()), cards);
    }
  } else {
    // The rows both lists share at their start and at their end stay.
    const qsizetype limit = std::min(old.size(), entries.size());
    qsizetype head = 0;
    while (head < limit && old.at(head) == entries.at(head)) ++head;
    qsizetype tail = 0;
    while (tail < limit - head && old.at(old.size() - 1 - tail) == entries.at(entries.size() - 1 - tail)) ++tail;
    QList<Line> changed;
    for (qsizetype i = head; i < entries.size() - tail; ++i) changed.append(cardLine(entries.at(i)));
    replaceRows(int(head), int(old.size() - head - tail), changed);
  }
  const QList<Line> statistics = statisticsLines(entries_);
  const int first = cardRows();
  if (!sameTexts(lines_.mid(first, statisticsRows_), statistics)) {
    replaceRows(first, statisticsRows_, statistics);
    statisticsRows_ = int(statistics.size());
  }
}

std::optional<PracticeAnnotation> AnnotationListModel::annotationAt(int row) const {
  if (entries_.isEmpty() || row < 0 || row >= entries_.size()) return std::nullopt;
  return entries_.at(row);
}

int AnnotationListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(lines_.size()); }

QVariant AnnotationListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= lines_.size()) return {};
  const Line &l = lines_.at(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return l.text;
  if (role == Qt::AccessibleDescriptionRole) return l.subtitle;
  return {};
}

// ---------------------------------------------------------------- delegate

AnnotationCardDelegate::AnnotationCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent), look_(std::make_unique<AnnotationRowLook>(AnnotationRowLook::make())) {}

AnnotationCardDelegate::~AnnotationCardDelegate() = default;

QRect AnnotationCardDelegate::menuRect(const QRect &row) {
  // The card as drawn: its outline covers the rectangle's last column and row too.
  const QRect card = cardRect(row).adjusted(0, 0, 1, 1);
  return QRect(card.right() - kM.cardPadding - kM.menuWidth + 1, card.top() + (card.height() - kM.menuWidth) / 2,
               kM.menuWidth, kM.menuWidth);
}

int AnnotationCardDelegate::measure(const Line &line, int width) const {
  if (line.measuredWidth == width) return line.measuredHeight;
  const AnnotationRowLook &look = *look_;
  const AnnotationRowLook::MeasuredFont &first = look.fontOf(line.kind);
  // The widths on one line do not depend on the view: measured once per row.
  if (line.lineWidths.first < 0) {
    line.lineWidths = {first.lineWidth(line.text), line.kind == Row::card ? look.subtitle.lineWidth(line.subtitle) : 0};
  }
  int height = 0;
  if (line.kind == Row::card) {
    const int text = width - 2 * kM.cardPadding - 2 * kM.textInsetX - kM.menuGap - kM.menuWidth;
    const int lines = first.heightOf(line.text, line.lineWidths.first, text) + kM.lineGap +
                      look.subtitle.heightOf(line.subtitle, line.lineWidths.second, text);
    height = 2 * kM.cardPadding + std::max(lines + kM.textInsetTop + kM.textInsetBottom, kM.menuWidth);
  } else {
    height = first.heightOf(line.text, line.lineWidths.first, width) + first.lineBox() - first.metrics.height();
  }
  line.measuredWidth = width;
  line.measuredHeight = height + kM.rowGap;
  return line.measuredHeight;
}

QSize AnnotationCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const auto *model = qobject_cast<const AnnotationListModel *>(index.model());
  if (!model) return QStyledItemDelegate::sizeHint(option, index);
  // Some callers ask without a rectangle: the rows are as wide as the view shows them.
  int width = option.rect.width();
  if (width <= 0) {
    if (const auto *view = qobject_cast<const QAbstractScrollArea *>(option.widget)) width = view->viewport()->width();
  }
  return QSize(width, measure(model->line(index.row()), width));
}

void AnnotationCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const auto *model = qobject_cast<const AnnotationListModel *>(index.model());
  if (!model) return;
  const Line &line = model->line(index.row());
  const AnnotationRowLook &look = *look_;
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  painter->save();
  // The sheet lays selectable labels over the statistics rows.
  if (line.kind == Row::statistics) {
    painter->restore();
    return;
  }
  if (line.kind != Row::card) {
    painter->setFont(look.fontOf(line.kind).font);
    painter->setPen(colourOf(line.kind));
    const int shift = line.kind == Row::heading ? kM.headingShift : 0;
    painter->drawText(option.rect.adjusted(0, shift, 0, -kM.rowGap), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                      line.text);
    painter->restore();
    return;
  }
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(cardRect(option.rect)).adjusted(0.5, 0.5, 0.5, 0.5), kM.cardRadius, kM.cardRadius);
  painter->fillPath(card, palette.surface);
  painter->setPen(QPen(palette.hairline, 1));
  painter->drawPath(card);
  const QRect text = cardTextRect(option.rect);
  const int titleHeight = look.title.heightOf(line.text, text.width());
  painter->setFont(look.title.font);
  painter->setPen(palette.mainText);
  painter->drawText(QRect(text.left(), text.top(), text.width(), titleHeight), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                    line.text);
  painter->setFont(look.subtitle.font);
  painter->setPen(palette.mutedText);
  painter->drawText(QRect(text.left(), text.top() + titleHeight + kM.lineGap, text.width(), text.height()),
                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line.subtitle);
  const QRect menu = menuRect(option.rect);
  if (menus_ && hoveredMenu_ == index.row()) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(palette.primary.red(), palette.primary.green(), palette.primary.blue(), 0x14));
    painter->drawEllipse(menu);
  }
  const QRectF icon(menu.center().x() - kM.menuIcon / 2.0 + 0.5, menu.center().y() - kM.menuIcon / 2.0 + 0.5, kM.menuIcon,
                    kM.menuIcon);
  paintKoGlyph(*painter, icon, KoGlyph::MoreHorizontal, menus_ ? palette.mutedText : palette.disabledContent);
  painter->restore();
}
