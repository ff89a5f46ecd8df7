/*
 * Puts modal routes over the page and lets callers await their results. The show functions find a
 * layer, create a route on it, run the builder for the content and then wait on result(). Every
 * way of closing ends in finish(), or in the destructor if the route is torn down first, and both
 * complete the shared outcome once. Routes stack as children of the layer, whose child order
 * decides which is topmost. Size changes reach a route through event filters and lead back to
 * placeContent().
 */
#include "ui/widgets/ko_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/theme/kolvane_theme.h"

KoOverlayHost::KoOverlayHost(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("ko-overlay-host")); }

void KoOverlayHost::setChild(QWidget *child) {
  // Setting the same child again must stop here, or it would be scheduled for deletion while still
  // in use.
  if (child_ == child) return;
  if (child_) child_->deleteLater();
  child_ = child;
  if (child_) {
    child_->setParent(this);
    child_->setGeometry(rect());
    // Keeps the page beneath the routes and notices that are also children of this host.
    child_->lower();
    child_->show();
  }
}

void KoOverlayHost::resizeEvent(QResizeEvent *) {
  if (child_) child_->setGeometry(rect());
}

// The nearest host up the parent chain wins, the widget itself included. Without one, the widget's
// window serves as the layer; a null widget gives null.
QWidget *KoOverlayHost::layerFor(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    if (auto *host = qobject_cast<const KoOverlayHost *>(w)) return const_cast<KoOverlayHost *>(host);
  }
  return widget ? widget->window() : nullptr;
}

KoModalRoute::KoModalRoute(QWidget *layer, Options options) : QWidget(layer), options_(options) {
  setObjectName(QStringLiteral("ko-modal-route"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFocusPolicy(Qt::StrongFocus);
  if (layer) {
    setGeometry(layer->rect());
    // Lets the route follow the layer's resizes, as no layout manages it.
    layer->installEventFilter(this);
  }
  // The mouse's back button anywhere on the route is the back action, also over
  // content widgets that take every button for themselves.
  if (qApp) qApp->installEventFilter(this);
  raise();
  show();
  // The route needs the focus for Escape to reach keyPressEvent().
  setFocus();
}

KoModalRoute::~KoModalRoute() {
  // A route torn down with its window still completes its result.
  if (!outcome_->done) {
    outcome_->done = true;
    outcome_->closed.complete();
    emit finished();
  }
}

void KoModalRoute::setContent(QWidget *content) {
  content_ = content;
  if (!content_) return;
  content_->setParent(this);
  content_->installEventFilter(this);
  content_->show();
  placeContent();
}

// Ends with a value and, like dismiss(), does not ask the pop guard; only maybePop() does. Callers
// of result() can tell the two apart, because dismiss() gives an empty optional.
void KoModalRoute::close(QVariant value) { finish(std::move(value)); }

void KoModalRoute::dismiss() { finish(std::nullopt); }

// The route for Escape, the back button and presses on the barrier. A guard that returns false
// keeps the route open, and the return value tells whether it was dismissed.
bool KoModalRoute::maybePop() {
  if (outcome_->done) return false;
  if (popGuard_ && !popGuard_()) return false;
  dismiss();
  return true;
}

void KoModalRoute::finish(std::optional<QVariant> value) {
  // Later calls are ignored, so the first result stands.
  if (outcome_->done) return;
  outcome_->done = true;
  // The value must be stored before closed completes, because result() reads it as soon as it
  // resumes.
  outcome_->value = std::move(value);
  outcome_->closed.complete();
  // Hiding comes before the search below, so that topmost() passes over this route.
  hide();
  // The route below takes the keys (Escape) back, not the page under the barrier.
  if (KoModalRoute *below = topmost(parentWidget()); below && !below->isAncestorOf(QApplication::focusWidget())) {
    below->setFocus();
  }
  emit finished();
  deleteLater();
}

QCoro::Task<std::optional<QVariant>> KoModalRoute::result() {
  // This copy lives in the coroutine and keeps the outcome alive after the route itself has been
  // deleted.
  std::shared_ptr<Outcome> outcome = outcome_;
  co_await outcome->closed;
  co_return outcome->value;
}

KoModalRoute *KoModalRoute::of(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    if (auto *route = qobject_cast<const KoModalRoute *>(w)) return const_cast<KoModalRoute *>(route);
  }
  return nullptr;
}

KoModalRoute *KoModalRoute::topmost(const QWidget *layer) {
  if (!layer) return nullptr;
  // Children are kept in stacking order, the last on top.
  const QObjectList &children = layer->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto *route = qobject_cast<KoModalRoute *>(*it);
    if (route && !route->isFinished() && !route->isHidden()) return route;
  }
  return nullptr;
}

// Sizes the content from its hints within the insets and limits. For a centred, width-filling
// panel with no insets, on a 1000 by 800 route with a factor of 0.85 and a maximum width of 720, a
// height hint of 900 is cut to 680 and the panel lands at 140, 60.
void KoModalRoute::placeContent() {
  if (!content_) return;
  const QRect area = rect().marginsRemoved(options_.insets);
  int maxW = std::min(area.width(), content_->maximumWidth());
  int maxH = std::min(area.height(), content_->maximumHeight());
  if (options_.maxHeightFactor < 1.0) maxH = std::min(maxH, int(height() * options_.maxHeightFactor));
  const QSize hint = content_->sizeHint();
  const bool fill = options_.placement == Placement::Bottom || options_.fillMaximumWidth;
  int w = fill ? maxW : std::min(std::max(hint.width(), content_->minimumWidth()), maxW);
  w = std::max(w, 0);
  // The width is settled first, since wrapped content gets its height from it.
  int h = content_->hasHeightForWidth() ? content_->heightForWidth(w) : hint.height();
  // The lower bound is capped by maxH, so it cannot exceed the upper one, which std::clamp
  // requires. On a very small layer the limit therefore wins over the content's minimum height.
  h = std::clamp(h, std::min(content_->minimumHeight(), maxH), std::max(maxH, 0));
  int x = area.left() + (area.width() - w) / 2;
  int y = options_.placement == Placement::Bottom ? height() - h : area.top() + (area.height() - h) / 2;
  content_->setGeometry(x, y, w, h);
}

void KoModalRoute::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), options_.barrierColour);
}

void KoModalRoute::mousePressEvent(QMouseEvent *event) {
  // Accepted in every case, so that a press on the barrier does not travel on to the page below.
  event->accept();
  // Presses that the content left unhandled arrive here too and must not count as barrier presses.
  if (content_ && content_->geometry().contains(event->position().toPoint())) return;
  if (options_.barrierDismissible) maybePop();
}

void KoModalRoute::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape is consumed even when the guard refuses, so it does not reach the parent.
    maybePop();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool KoModalRoute::eventFilter(QObject *watched, QEvent *event) {
  // The filter on the application sees events for every widget, so of() limits this to widgets
  // whose nearest route is this one. Returning true keeps the press from the content, even when
  // the guard refuses.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
      static_cast<QMouseEvent *>(event)->button() == Qt::BackButton && of(static_cast<QWidget *>(watched)) == this) {
    maybePop();
    return true;
  }
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    placeContent();
  } else if (watched == content_ && event->type() == QEvent::LayoutRequest) {
    placeContent();
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

// The frame of a panel: surface colour and rounded corners (all four centred,
// the top two at the bottom), with a drag handle on the sheet.
class KoPanelFrame : public QWidget {
 public:
  KoPanelFrame(QColor colour, qreal radius, bool sheet, QWidget *content)
      : colour_(std::move(colour)), radius_(radius), sheet_(sheet) {
    setObjectName(QStringLiteral("ko-panel-frame"));
    auto *layout = new QVBoxLayout(this);
    // The sheet's top margin of 22 leaves room for the handle, which is painted from 10 to 14.
    layout->setContentsMargins(0, sheet ? 22 : 0, 0, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    QRectF r = rect();
    // The rectangle reaches one radius below the widget, where the lower rounded corners are
    // clipped away.
    if (sheet_) r.adjust(0, 0, 0, radius_);  // square bottom edge
    path.addRoundedRect(r, radius_, radius_);
    p.fillPath(path, colour_);
    if (sheet_) {
      QColor handle = currentKolvaneTheme().palette.mutedText;
      handle.setAlphaF(0.4);
      p.setPen(Qt::NoPen);
      p.setBrush(handle);
      p.drawRoundedRect(QRectF(width() / 2.0 - 16, 10, 32, 4), 2, 2);
    }
  }

 private:
  QColor colour_;
  qreal radius_;
  bool sheet_;
};

// A panel's content asking for a share of the layer's height; see koLayerHeightShare.
// It places its content itself rather than through a layout: a layout would answer the
// panel's height-for-width questions from the content and pass over the share.
class LayerHeightShare : public QWidget {
 public:
  LayerHeightShare(QWidget *content, qreal share) : content_(content), share_(share) {
    setObjectName(QStringLiteral("ko-layer-height-share"));
    if (content_) {
      content_->setParent(this);
      content_->installEventFilter(this);
    }
  }

  QSize sizeHint() const override {
    QSize hint = content_ ? content_->sizeHint() : QSize();
    // The share is taken of the layer, not of the panel, and never falls below the content's
    // minimum: half of an 800 high layer gives 400, but content needing 500 gets 500. Before the
    // first show there is no layer, and the content's own hint is used.
    if (layer_) hint.setHeight(std::max(minimumSizeHint().height(), int(layer_->height() * share_)));
    return hint;
  }
  QSize minimumSizeHint() const override { return content_ ? content_->minimumSizeHint() : QSize(); }

 protected:
  void resizeEvent(QResizeEvent *) override {
    if (content_) content_->setGeometry(rect());
  }

  void showEvent(QShowEvent *event) override {
    // The layer is known once the panel is on its route.
    QWidget *layer = parentWidget() ? KoOverlayHost::layerFor(parentWidget()) : nullptr;
    // A widget can be shown many times; the filter moves only when the layer has changed.
    if (layer != layer_) {
      if (layer_) layer_->removeEventFilter(this);
      layer_ = layer;
      if (layer_) layer_->installEventFilter(this);
      updateGeometry();
    }
    QWidget::showEvent(event);
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    // A new layer height changes the size hint. updateGeometry() tells the frame's layout, and the
    // resulting layout request makes the route place its content again.
    if (watched == layer_ && event->type() == QEvent::Resize) updateGeometry();
    // Without a layout here, changes in the content's own hints have to be passed on by hand.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> content_;
  qreal share_;
  QPointer<QWidget> layer_;
};

// Runs the builder for a route already on screen; when it throws, the route goes
// with it, so no empty barrier is left swallowing input.
QWidget *buildContent(KoModalRoute *route, const KoRouteBuilder &builder) {
  if (!builder) return nullptr;
  try {
    return builder(route);
  } catch (...) {
    // The destructor completes the outcome and takes the barrier off the layer at once; the
    // exception then goes on to whoever awaits the task.
    delete route;
    throw;
  }
}

}  // namespace

// The task starts at once, so the route is up and its content built before the caller gets the
// task back. An empty optional means the route ended without a value.
QCoro::Task<std::optional<QVariant>> showKoModal(QWidget *context, KoRouteBuilder builder, bool barrierDismissible) {
  QWidget *layer = KoOverlayHost::layerFor(context);
  KoModalRoute::Options options;
  options.barrierDismissible = barrierDismissible;
  auto *route = new KoModalRoute(layer, options);
  route->setContent(buildContent(route, builder));
  std::optional<QVariant> value = co_await route->result();
  co_return value;
}

QWidget *koLayerHeightShare(QWidget *content, qreal share) { return new LayerHeightShare(content, share); }

// Decided by the theme's platform alone; the widget passed in plays no part.
bool usesDesktopPanels(const QWidget *) {
  switch (currentKolvaneTheme().platform) {
    case ThemePlatform::Linux:
    case ThemePlatform::Windows:
    case ThemePlatform::MacOS:
      return true;
    default:
      return false;
  }
}

// Shows the builder's content in a framed panel, centred on desktop platforms and as a bottom
// sheet elsewhere, and waits for its value. The content is built before the frame, so a builder
// that throws leaves no frame behind.
QCoro::Task<std::optional<QVariant>> showKoPanelValue(QWidget *context, KoRouteBuilder builder, KoPanelOptions options) {
  QWidget *layer = KoOverlayHost::layerFor(context);
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  KoModalRoute::Options routeOptions;
  KoModalRoute *route = nullptr;
  KoPanelFrame *frame = nullptr;
  if (usesDesktopPanels(context)) {
    routeOptions.maxHeightFactor = 0.85;
    routeOptions.fillMaximumWidth = true;
    route = new KoModalRoute(layer, routeOptions);
    QWidget *content = buildContent(route, builder);
    frame = new KoPanelFrame(palette.surface, 14, false, content);
    // The route fills the width up to this limit: 600 on a 600 wide layer, 720 on a 1000 wide one.
    frame->setMaximumWidth(720);
  } else {
    routeOptions.placement = KoModalRoute::Placement::Bottom;
    // Keeps the sheet at least 72 below the top of the layer, even when it is scroll controlled.
    routeOptions.insets = QMargins(0, 72, 0, 0);
    // Other sheets stop at nine sixteenths of the height: 450 on an 800 high layer, starting at
    // 350.
    if (!options.isScrollControlled) routeOptions.maxHeightFactor = 9.0 / 16.0;
    route = new KoModalRoute(layer, routeOptions);
    QWidget *content = buildContent(route, builder);
    frame = new KoPanelFrame(options.backgroundColor.value_or(palette.surface), options.cornerRadius.value_or(28), true,
                             content);
    frame->setMaximumWidth(640);
  }
  route->setContent(frame);
  std::optional<QVariant> value = co_await route->result();
  co_return value;
}
