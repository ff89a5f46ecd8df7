/*
 * Builds a dialog from three stacked parts: a heading row, a scrolling body and an action bar that
 * switches between a row and a column of buttons. The constructor creates the parts, and
 * refreshHeading then decides what the heading shows, again on each show or change of parent,
 * because the answer depends on the enclosing route. Height is worked out for a given width from
 * the parts, so hidden or absent ones take no room. The frame and the bar paint their own rounded
 * backgrounds.
 */
#include "ui/widgets/ko_dialog.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_overlay.h"

namespace {

constexpr qreal kRadius = 14;

// Escaping comes before the line breaks are put in, or the inserted tags would be escaped as well.
// The text is filled in last, so a "%1" inside it is not taken for a placeholder. A line height of
// 1.5 becomes 150%.
QString textHtml(const QString &text, qreal lineHeight) {
  QString escaped = text.toHtmlEscaped();
  escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return QStringLiteral("<div style=\"line-height:%1%;\">%2</div>").arg(int(lineHeight * 100)).arg(escaped);
}

// The action bar: page background, a top hairline, rounded bottom corners; its
// buttons end-aligned in one row (10 apart), or stacked end-aligned (8 apart)
// when the row does not fit.
class ActionBar : public QWidget {
 public:
  ActionBar(const QList<QWidget *> &actions, QWidget *parent) : QWidget(parent), actions_(actions) {
    setObjectName(QStringLiteral("ko-dialog-actions"));
    const KolvanePalette &palette = currentKolvaneTheme().palette;
    for (QWidget *a : actions_) {
      // Makes the bar the owner of the buttons. Changing the parent also hides a widget, which is
      // why show() follows.
      a->setParent(this);
      // Filled buttons take the primary colour unless they carry their own.
      if (auto *b = qobject_cast<QPushButton *>(a); b && !b->property("kind").isValid() && b->styleSheet().isEmpty()) {
        b->setStyleSheet(koFilledButtonSheet(palette.primary, palette.onPrimary));
      }
      a->show();
    }
    // Not Fixed: a fixed policy caps the height at the one-row hint, which would cut
    // off stacked buttons. The body's stretch keeps spare height away from the bar.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // True when the buttons and their gaps exceed the width inside the 24 margins on both sides.
  // Buttons of 100 and 120 need 230, so a bar 278 wide keeps them in a row and one 277 wide stacks
  // them.
  bool stacked(int width) const {
    int total = 0;
    for (QWidget *a : actions_) total += a->sizeHint().width();
    total += 10 * std::max<int>(0, int(actions_.size()) - 1);
    return total > width - 48;
  }
  bool hasHeightForWidth() const override { return true; }
  // Must agree with resizeEvent on gaps and on the 14 above and below. Two buttons 36 high need 36
  // + 28 = 64 in a row and 72 + 8 + 28 = 108 when stacked.
  int heightForWidth(int width) const override {
    int h = 0;
    if (stacked(width)) {
      for (QWidget *a : actions_) h += a->sizeHint().height();
      h += 8 * std::max<int>(0, int(actions_.size()) - 1);
    } else {
      for (QWidget *a : actions_) h = std::max(h, a->sizeHint().height());
    }
    return h + 28;
  }
  // The width is exactly what one row needs, so stacked() is false for it and the height is that
  // of a row.
  QSize sizeHint() const override {
    int w = 48;
    for (QWidget *a : actions_) w += a->sizeHint().width();
    w += 10 * std::max<int>(0, int(actions_.size()) - 1);
    return {w, heightForWidth(w)};
  }

 protected:
  void resizeEvent(QResizeEvent *) override {
    const int right = width() - 24;
    if (stacked(width())) {
      int y = 14;
      for (QWidget *a : actions_) {
        QSize s = a->sizeHint();
        // A label wider than the bar is narrowed to the inner width, so the button does not run
        // past the left margin.
        s.setWidth(std::min(s.width(), width() - 48));
        a->setGeometry(right - s.width(), y, s.width(), s.height());
        y += s.height() + 8;
      }
    } else {
      int x = right;
      // Placed from the right edge backwards: the last action sits at the right margin and the
      // earlier ones to its left, which keeps the given order from left to right.
      for (auto it = actions_.crbegin(); it != actions_.crend(); ++it) {
        QSize s = (*it)->sizeHint();
        x -= s.width();
        (*it)->setGeometry(x, 14 + (height() - 28 - s.height()) / 2, s.width(), s.height());
        x -= 10;
      }
    }
  }
  void paintEvent(QPaintEvent *) override {
    const KolvanePalette &palette = currentKolvaneTheme().palette;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    QRectF r = rect();
    // The shape starts one radius above the widget, so its upper round corners fall outside and
    // the clip cuts them off. Only the bottom corners look round.
    path.addRoundedRect(r.adjusted(0, -kRadius, 0, 0), kRadius, kRadius);
    QPainterPath clip;
    clip.addRect(r);
    p.fillPath(path.intersected(clip), palette.pageBackground);
    p.fillRect(QRectF(0, 0, width(), 1), palette.hairline);
  }

 private:
  QList<QWidget *> actions_;
};

}  // namespace

QLabel *koBodyLabel(const QString &text, QWidget *parent) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setText(textHtml(text, theme.bodyMedium.lineHeight));
  label->setWordWrap(true);
  label->setFont(theme.font(theme.bodyMedium));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme.palette.mainText.name()));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The label's own text is HTML, so the plain text is given to screen readers instead.
  label->setAccessibleName(text);
  return label;
}

KoDialog::KoDialog(KoDialogOptions options, QWidget *parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("ko-dialog"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  setMaximumWidth(int(options_.maxWidth));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Heading row; shown only when there is something in it (see refreshHeading).
  heading_ = new QWidget(this);
  heading_->setObjectName(QStringLiteral("ko-dialog-heading"));
  auto *row = new QHBoxLayout(heading_);
  row->setContentsMargins(24, 16, 14, 8);
  row->setSpacing(8);
  // A title widget wins over titleText; the text label is made only when no widget was given.
  QWidget *title = options_.title;
  if (!title && !options_.titleText.isEmpty()) {
    auto *label = new QLabel(options_.titleText);
    label->setObjectName(QStringLiteral("ko-dialog-title"));
    label->setWordWrap(true);
    label->setFont(theme.font(20, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme.palette.mainText.name()));
    label->setAccessibleDescription(QStringLiteral("heading"));
    title = label;
  }
  // An empty widget takes the stretch when there is no title, which keeps the close button at the
  // right edge.
  if (!title) title = new QWidget;
  title->setParent(heading_);
  row->addWidget(title, 1);
  closeButton_ = new QToolButton(heading_);
  closeButton_->setObjectName(QStringLiteral("ko-dialog-close"));
  closeButton_->setToolTip(QStringLiteral("关闭面板"));
  closeButton_->setAccessibleName(QStringLiteral("关闭面板"));
  closeButton_->setIcon(koGlyphIcon(KoGlyph::Close, 18, theme.palette.mutedText));
  closeButton_->setIconSize(QSize(18, 18));
  closeButton_->setCursor(Qt::PointingHandCursor);
  row->addWidget(closeButton_, 0, Qt::AlignTop);
  connect(closeButton_, &QToolButton::clicked, this, [this] {
    // Goes through the route, which decides whether to close. Outside a route the click does
    // nothing.
    if (KoModalRoute *route = KoModalRoute::of(this)) route->maybePop();
  });
  column->addWidget(heading_);

  // Body: scrolls, and gives up height before the heading and the action bar.
  body_ = new QScrollArea(this);
  body_->setObjectName(QStringLiteral("ko-dialog-body"));
  body_->setWidgetResizable(true);
  body_->setFrameShape(QFrame::NoFrame);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->viewport()->setAutoFillBackground(false);
  bodyInner_ = new QWidget;
  bodyInner_->setAutoFillBackground(false);
  auto *bodyLayout = new QVBoxLayout(bodyInner_);
  bodyLayout->setContentsMargins(24, 8, 24, 24);
  // As with the title, a given widget wins over the text. The layout then puts it under
  // bodyInner_, so the dialog owns it.
  QWidget *content = options_.content ? options_.content : koBodyLabel(options_.contentText);
  // Applies to a widget passed in by the caller too, replacing the font set on it.
  content->setFont(theme.font(theme.bodyMedium));
  bodyLayout->addWidget(content);
  body_->setWidget(bodyInner_);
  bodyInner_->setAutoFillBackground(false);  // setWidget turns it on; the dialog's surface shows through
  body_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column->addWidget(body_, 1);

  // Without actions actionBar_ stays null, which hasActionBar and heightForWidth rely on.
  if (options_.actions && !options_.actions->isEmpty()) {
    actionBar_ = new ActionBar(*options_.actions, this);
    column->addWidget(actionBar_);
  }
  // Comes last because it needs both the heading and the close button to exist.
  refreshHeading();
}

bool KoDialog::isDismissible() const {
  const KoModalRoute *route = KoModalRoute::of(this);
  return route ? route->barrierDismissible() : true;
}

// isHidden tells whether the row was switched off itself, so the answer also holds while the
// dialog is not on screen yet.
bool KoDialog::hasHeadingRow() const { return !heading_->isHidden(); }

// The close button needs both showClose and a dismissible route. With no title and no close button
// the whole row goes, and its margins with it.
void KoDialog::refreshHeading() {
  const bool hasTitle = options_.title || !options_.titleText.isEmpty();
  const bool close = options_.showClose && isDismissible();
  closeButton_->setVisible(close);
  heading_->setVisible(hasTitle || close);
}

bool KoDialog::event(QEvent *event) {
  // A dialog is often built before it has a parent, when no route can be found and it counts as
  // dismissible. Both events check again, so a route that may not be dismissed takes the close
  // button away.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) refreshHeading();
  return QWidget::event(event);
}

QSize KoDialog::sizeHint() const {
  const int w = int(options_.maxWidth);
  return {w, heightForWidth(w)};
}

// Adds up the full height of the body's content, not of the scroll area, so the dialog asks for
// enough room to show everything. Given less, the body scrolls. A heading of 50, a body of 200 and
// a bar of 64 give 316 with the 2 added at the end.
int KoDialog::heightForWidth(int width) const {
  int h = 0;
  if (!heading_->isHidden()) h += heading_->layout()->totalHeightForWidth(width);
  QWidget *inner = body_->widget();
  h += inner->hasHeightForWidth() ? inner->heightForWidth(width) : inner->sizeHint().height();
  if (actionBar_) h += actionBar_->heightForWidth(width);
  return h + 2;
}

void KoDialog::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.fillPath(path, currentKolvaneTheme().palette.surface);
}
