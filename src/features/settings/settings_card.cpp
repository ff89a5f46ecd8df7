/*
 * Stacks a title label and one optional child in a padded column and paints the rounded background
 * behind them. Content with several parts has to arrive wrapped in a single widget.
 */
#include "features/settings/settings_card.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_label.h"

namespace {
struct CardMetrics {
  qreal radius = kKolvaneMetrics.cardRadius;
  int padding = 16;
  int titleSize = 15;
  int titleGap = 10;
};
constexpr CardMetrics kCard;
}  // namespace

SettingsCard::SettingsCard(const QString &title, QWidget *child, QWidget *parent) : QWidget(parent), title_(title) {
  setObjectName(QStringLiteral("settings-card"));
  setAccessibleName(title);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kCard.padding, kCard.padding, kCard.padding, kCard.padding);
  column->setSpacing(0);
  column->addWidget(koLabel(title, {kCard.titleSize, QFont::DemiBold, 0, 0, {}}));
  column->addSpacing(kCard.titleGap);
  // The layout gives the child this card as parent, so the card deletes it; a null child leaves
  // just the title.
  if (child) column->addWidget(child);
}

void SettingsCard::paintEvent(QPaintEvent *) {
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(palette.hairline, 1));
  p.setBrush(palette.surface);
  // The half-pixel inset keeps the 1 px border whole at the widget's edges.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCard.radius, kCard.radius);
}
