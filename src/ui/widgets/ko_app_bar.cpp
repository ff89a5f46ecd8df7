/*
 * Lays out a fixed-height bar with a back arrow and a title that shortens when space runs out. The
 * bar holds no link to the navigator: a click on the arrow looks it up from the bar and asks it to
 * pop.
 */
#include "ui/widgets/ko_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_elided_label.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/page_navigator.h"

namespace {
struct AppBarMetrics {
  int leftMargin = 8;
  int rightMargin = 16;
  int spacing = 8;
  int iconSize = 22;
  int titleSize = 17;
};
constexpr AppBarMetrics kBar;
}  // namespace

KoAppBar::KoAppBar(const QString &title, QWidget *parent) : QWidget(parent) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  setFixedHeight(theme.toolbarHeight);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kBar.leftMargin, 0, kBar.rightMargin, 0);
  row->setSpacing(kBar.spacing);
  back_ = new QToolButton;
  back_->setObjectName(QStringLiteral("app-bar-back"));
  back_->setIcon(koGlyphIcon(KoGlyph::Back, kBar.iconSize, theme.palette.mainText));
  back_->setIconSize(QSize(kBar.iconSize, kBar.iconSize));
  back_->setToolTip(QStringLiteral("返回"));
  back_->setCursor(Qt::PointingHandCursor);
  // A hidden arrow keeps its room, so the title stays where it is.
  QSizePolicy keep = back_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  back_->setSizePolicy(keep);
  // The lookup happens at click time, so the bar may be built before it is placed under a
  // navigator. With none found, the click does nothing.
  connect(back_, &QToolButton::clicked, this, [this] {
    if (PageNavigator *navigator = PageNavigator::of(this)) navigator->pop();
  });
  row->addWidget(back_);
  title_ = new KoElidedLabel(title);
  // Plain text is what lets the label elide, and it keeps markup characters in a title literal.
  title_->setTextFormat(Qt::PlainText);
  title_->setObjectName(QStringLiteral("app-bar-title"));
  title_->setFont(theme.font(kBar.titleSize, QFont::DemiBold));
  row->addWidget(title_);
  // Takes the spare width, so the title stays next to the arrow.
  row->addStretch(1);
}

void KoAppBar::setBackVisible(bool visible) { back_->setVisible(visible); }

void KoAppBar::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), currentKolvaneTheme().palette.pageBackground); }
