#pragma once
// Transient notices: a dark floating bar near the bottom of the overlay layer,
// with an optional action, gone after its duration (4 s unless told). A new
// notice replaces the one on screen.
#include <functional>
#include <optional>

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

struct KoNoticeAction {
  QString label;
  std::function<void()> onPressed;
};

class KoNotice : public QWidget {
  Q_OBJECT
 public:
  KoNotice(QWidget *layer, QString text, std::optional<KoNoticeAction> action, int durationMs);
  QString text() const;
  // The notice on the layer, if one is shown.
  static KoNotice *current(const QWidget *layer);

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void place();
  QLabel *label_;
  QPushButton *action_ = nullptr;
  QTimer timer_;
};

// Shows a notice on the overlay layer of the context widget.
KoNotice *showKoNotice(QWidget *context, const QString &text, std::optional<KoNoticeAction> action = std::nullopt,
                       int durationMs = 4000);
