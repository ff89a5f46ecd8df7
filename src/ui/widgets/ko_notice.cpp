/*
 * Shows a self-deleting message bar as a direct child of the overlay layer. showKoNotice() finds
 * the layer, retires the notice already there and creates the new one, which places itself, starts
 * its timer and follows the layer's size through an event filter. It goes when the timer fires or
 * its action is clicked, whichever comes first.
 */
#include "ui/widgets/ko_notice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_overlay.h"

namespace {
const char *kNoticeName = "ko-notice";
}

KoNotice::KoNotice(QWidget *layer, QString text, std::optional<KoNoticeAction> action, int durationMs) : QWidget(layer) {
  setObjectName(QString::fromLatin1(kNoticeName));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 8, 6);
  row->setSpacing(8);
  label_ = new QLabel(std::move(text), this);
  label_->setWordWrap(true);
  label_->setFont(theme.font(theme.bodyMedium));
  label_->setMinimumHeight(36);
  label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme.palette.onDark.name()));
  row->addWidget(label_, 1);
  if (action) {
    action_ = new QPushButton(action->label, this);
    action_->setProperty("kind", QStringLiteral("text"));
    action_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; }").arg(theme.palette.noticeAction.name()));
    auto callback = action->onPressed;
    connect(action_, &QPushButton::clicked, this, [this, callback] {
      koRunGuarded(callback, "notice action");
      // Deletion waits for the event loop, as the button whose click is being handled is a child
      // of this notice.
      deleteLater();
    });
    row->addWidget(action_);
  }
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &QObject::deleteLater);
  timer_.start(durationMs);
  if (layer) layer->installEventFilter(this);
  place();
  raise();
  show();
}

QString KoNotice::text() const { return label_->text(); }

KoNotice *KoNotice::current(const QWidget *layer) {
  if (!layer) return nullptr;
  // Only direct children count, and a hidden notice is one already being replaced, which may still
  // exist until its deferred deletion.
  for (KoNotice *n : layer->findChildren<KoNotice *>(QString::fromLatin1(kNoticeName), Qt::FindDirectChildrenOnly)) {
    if (!n->isHidden()) return n;
  }
  return nullptr;
}

void KoNotice::place() {
  QWidget *layer = parentWidget();
  if (!layer) return;
  // The preferred width is held between 344 and 600, then cut to leave 16 on each side. A hint of
  // 200 gives 344 on a 1000 wide layer, but 328 on a 360 wide one.
  const int w = std::min(layer->width() - 32, std::max(344, std::min(600, sizeHint().width())));
  // The label wraps, so the height has to be worked out for the width just chosen.
  const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
  setGeometry((layer->width() - w) / 2, layer->height() - h - 24, w, h);
}

bool KoNotice::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void KoNotice::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4, 4);
  p.fillPath(path, currentKolvaneTheme().palette.darkBackdrop);
}

KoNotice *showKoNotice(QWidget *context, const QString &text, std::optional<KoNoticeAction> action, int durationMs) {
  QWidget *layer = KoOverlayHost::layerFor(context);
  if (KoNotice *old = KoNotice::current(layer)) {
    // Hidden at once, since deleteLater() alone would leave the old bar visible beside the new one
    // until the event loop runs.
    old->hide();
    old->deleteLater();
  }
  return new KoNotice(layer, text, std::move(action), durationMs);
}
