/*
 * Builds a page's scrolling body with a centred column, and stacks a bar over a body on a page
 * filled with the theme's page colour.
 */
#include "ui/widgets/ko_page.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/theme/kolvane_theme.h"

KoPageBody makeKoPageBody(int maxWidth, int margin) {
  auto *content = new QWidget;
  auto *centre = new QHBoxLayout(content);
  centre->setContentsMargins(margin, margin, margin, margin);
  auto *columnWidget = new QWidget;
  columnWidget->setMaximumWidth(maxWidth);
  centre->addStretch(1);
  // The 1:100:1 stretch gives the column almost all the width until it reaches maxWidth; the side
  // stretches then share the rest equally, which keeps it centred.
  centre->addWidget(columnWidget, 100);
  centre->addStretch(1);
  auto *column = new QVBoxLayout(columnWidget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  // Must follow setWidget, which turns the content's background fill on; otherwise the content
  // would cover the page colour.
  content->setAutoFillBackground(false);
  return {scroll, column};
}

void layoutKoPage(QWidget *page, QWidget *bar, QWidget *body) {
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, currentKolvaneTheme().palette.pageBackground);
  page->setPalette(palette);
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(body, 1);
}
