/*
 * Builds the page for a pack that could not be opened and connects its buttons to the screen
 * state. The layout is made once in the constructor; refresh then copies the error text and the
 * busy state into it and has to be called again whenever those change.
 */
#include "features/practice_screen/stage/practice_error_page.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "ui/widgets/ko_glyphs.h"

namespace {
constexpr const PracticeScreenMetrics &M = kPracticeMetrics;
}

PracticeErrorPage::PracticeErrorPage(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-error-page"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto *holder = new QWidget;
  holder->setAutoFillBackground(false);
  auto *centre = new QVBoxLayout(holder);
  centre->setContentsMargins(24, 24, 24, 24);
  // Together with the stretch after the column this centres the content vertically; when the
  // window is too low, the scroll area takes over.
  centre->addStretch(1);
  auto *column = new QWidget(holder);
  column->setMaximumWidth(M.errorMaxWidth);
  auto *items = new QVBoxLayout(column);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(10);

  auto *icon = new QLabel(column);
  icon->setPixmap(koGlyphIcon(KoGlyph::VideoFile, M.errorIcon, theme.palette.mutedText).pixmap(M.errorIcon, M.errorIcon));
  icon->setAlignment(Qt::AlignCenter);
  items->addWidget(icon);
  auto *title = new QLabel(QStringLiteral("暂时无法开始练习"), column);
  title->setObjectName(QStringLiteral("practice-error-title"));
  title->setFont(theme.font(M.errorTitleSize, QFont::DemiBold));
  title->setAlignment(Qt::AlignCenter);
  items->addWidget(title);
  // Left empty here, since refresh fills in the text.
  message_ = new QLabel(column);
  message_->setObjectName(QStringLiteral("practice-error-message"));
  message_->setFont(theme.font(theme.bodyMedium));
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  items->addWidget(message_);
  auto *kept = new QLabel(QStringLiteral("已有练习记录和录像仍保留。"), column);
  kept->setFont(theme.font(13));
  kept->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  kept->setAlignment(Qt::AlignCenter);
  items->addWidget(kept);
  items->addSpacing(8);

  retry_ = new QPushButton(QStringLiteral("重试打开"), column);
  retry_->setObjectName(QStringLiteral("practice-error-retry"));
  // Both buttons start the same bootstrap and differ in its argument: false for a plain retry,
  // true for choosing the video again.
  connect(retry_, &QPushButton::clicked, this, [this] { state_->bootstrap(false); });
  choose_ = new QPushButton(QStringLiteral("重新选择示范视频"), column);
  choose_->setObjectName(QStringLiteral("practice-error-choose"));
  choose_->setProperty("kind", QStringLiteral("outlined"));
  connect(choose_, &QPushButton::clicked, this, [this] { state_->bootstrap(true); });
  back_ = new QPushButton(QStringLiteral("返回练习库"), column);
  back_->setObjectName(QStringLiteral("practice-error-back"));
  back_->setProperty("kind", QStringLiteral("text"));
  connect(back_, &QPushButton::clicked, this, [this] { state_->leave(); });
  for (QPushButton *b : {retry_, choose_, back_}) {
    b->setCursor(Qt::PointingHandCursor);
    items->addWidget(b);
  }

  centre->addWidget(column, 0, Qt::AlignHCenter);
  centre->addStretch(1);
  // holder was made without a parent; the scroll area takes ownership of it here.
  scroll->setWidget(holder);
  scroll->viewport()->setAutoFillBackground(false);
  // Comes last because it uses the message label and the buttons made above.
  refresh();
}

void PracticeErrorPage::refresh() {
  // Without an error the label is emptied, so an old message does not linger.
  message_->setText(state_->openError().value_or(QString()));
  const bool busy = state_->bootstrapping();
  // Retry and choose are disabled while an opening runs, so a second one cannot be started from
  // here. The back button stays usable, which leaves a way out of a slow opening.
  retry_->setEnabled(!busy);
  choose_->setVisible(state_->pack().has_value());
  choose_->setEnabled(!busy);
}
