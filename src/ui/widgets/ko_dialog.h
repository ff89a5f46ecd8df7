#pragma once
// The app's dialog: an optional heading row (title and close button), a
// scrollable body and an optional action bar, on a rounded surface frame.
// Normally the content of a modal route (showKoModal).
#include <optional>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui/theme/kolvane_theme.h"

class QLabel;
class QScrollArea;
class QToolButton;

struct KoDialogOptions {
  // The heading: a widget, or else a text; neither leaves the title out.
  QWidget *title = nullptr;
  QString titleText;
  // The body: a widget, or else a text shown at 14 with line height 1.5.
  QWidget *content = nullptr;
  QString contentText;
  // Buttons of the action bar in order; none or empty leaves the bar out.
  std::optional<QList<QWidget *>> actions;
  // Accepted for callers; the dialog's surface is the theme's surface whatever is passed.
  std::optional<QColor> backgroundColor;
  qreal maxWidth = kKolvaneMetrics.dialogMaxWidth;
  bool showClose = false;
};

class KoDialog : public QWidget {
  Q_OBJECT
 public:
  explicit KoDialog(KoDialogOptions options, QWidget *parent = nullptr);

  // Dismissible follows the enclosing route's barrier setting (true without a route).
  bool isDismissible() const;
  bool hasHeadingRow() const;
  bool hasActionBar() const { return actionBar_ != nullptr; }
  QToolButton *closeButton() const { return closeButton_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void refreshHeading();

  KoDialogOptions options_;
  QWidget *heading_ = nullptr;
  QToolButton *closeButton_ = nullptr;
  QScrollArea *body_ = nullptr;
  QWidget *bodyInner_ = nullptr;
  QWidget *actionBar_ = nullptr;
};

// A plain text in the dialog body style (14, line height 1.5, main text colour).
QLabel *koBodyLabel(const QString &text, QWidget *parent = nullptr);
