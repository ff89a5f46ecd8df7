#pragma once
// Modal layers inside the window. Dialogs, panels and notices are shown on the
// overlay host (the area below the title bar), never as separate windows, so the
// title bar stays usable while they are open.
#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QCoroTask>

#include "core/completion.h"

// The area below the title bar: its one page child fills it and the modal routes
// and notices lie above that child.
class KoOverlayHost : public QWidget {
  Q_OBJECT
 public:
  explicit KoOverlayHost(QWidget *parent = nullptr);
  void setChild(QWidget *child);
  QWidget *child() const { return child_; }

  // The nearest host that holds the widget; when there is none, the widget's
  // top-level window serves as the layer.
  static QWidget *layerFor(const QWidget *widget);

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  QPointer<QWidget> child_;
};

// One modal route on the overlay: a barrier over the layer and a content widget
// placed centred or at the bottom. Closing it (with a value, or with none when it
// is dismissed) finishes its result and deletes it.
class KoModalRoute : public QWidget {
  Q_OBJECT
 public:
  enum class Placement { Centred, Bottom };
  struct Options {
    bool barrierDismissible = true;
    QColor barrierColour{0, 0, 0, 0x8A};
    Placement placement = Placement::Centred;
    // Room kept free around the content on each side.
    QMargins insets{20, 24, 20, 24};
    // Largest content height as a share of the layer's height (1 = no limit).
    qreal maxHeightFactor = 1.0;
    // Take the content's maximum width (within the insets) rather than its hint.
    bool fillMaximumWidth = false;
  };

  KoModalRoute(QWidget *layer, Options options);
  ~KoModalRoute() override;

  void setContent(QWidget *content);
  QWidget *content() const { return content_; }
  bool barrierDismissible() const { return options_.barrierDismissible; }

  // Closes with a value.
  void close(QVariant value);
  // Closes without a value.
  void dismiss();
  // Closes without a value unless the pop guard refuses; returns whether it closed.
  bool maybePop();
  void setPopGuard(std::function<bool()> guard) { popGuard_ = std::move(guard); }
  bool isFinished() const { return outcome_->done; }

  // The value it was closed with; none when dismissed.
  QCoro::Task<std::optional<QVariant>> result();

  // The route that holds the widget, if any.
  static KoModalRoute *of(const QWidget *widget);
  // The open route on top of the layer, if any: the one the back action goes to.
  static KoModalRoute *topmost(const QWidget *layer);

 signals:
  void finished();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  struct Outcome {
    bool done = false;
    std::optional<QVariant> value;
    // Outlives the route, so a route deleted outright still resumes its waiters.
    Completion<> closed;
  };
  void finish(std::optional<QVariant> value);
  void placeContent();

  Options options_;
  QPointer<QWidget> content_;
  std::function<bool()> popGuard_;
  std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
};

using KoRouteBuilder = std::function<QWidget *(KoModalRoute *route)>;

// Opens the builder's widget as a modal dialog on the layer of the context
// widget and completes with the value it is closed with.
QCoro::Task<std::optional<QVariant>> showKoModal(QWidget *context, KoRouteBuilder builder,
                                                 bool barrierDismissible = true);

// True when the current theme targets a desktop platform (macOS, Windows, Linux).
bool usesDesktopPanels(const QWidget *context);

struct KoPanelOptions {
  std::optional<QColor> backgroundColor;
  bool isScrollControlled = false;
  std::optional<qreal> cornerRadius;  // the sheet's top corners
};

// Opens a panel: on desktop platforms a centred dialog frame (surface colour,
// corners 14, 720 wide where there is room, at most 85 % of the layer's height; tapping outside
// closes it; the options are not used), elsewhere a bottom sheet with the options.
QCoro::Task<std::optional<QVariant>> showKoPanelValue(QWidget *context, KoRouteBuilder builder,
                                                      KoPanelOptions options = {});

// Wraps a panel's content so that it asks for `share` of its overlay layer's height
// (the window below the title bar) and follows the window when it is resized. Its
// minimum stays the content's: in a short window the route's limit wins and the
// content's stretching parts give up height first, never its fixed controls.
QWidget *koLayerHeightShare(QWidget *content, qreal share);

template <typename T>
QCoro::Task<std::optional<T>> showKoPanel(QWidget *context, KoRouteBuilder builder, KoPanelOptions options = {}) {
  std::optional<QVariant> value = co_await showKoPanelValue(context, std::move(builder), std::move(options));
  if (!value || !value->template canConvert<T>()) co_return std::nullopt;
  co_return value->template value<T>();
}
