/*
 * Lays out the cache card once and then redraws its changing parts from a PlaybackCacheCardState
 * that it owns as a child. The buttons start the state's coroutines detached; the state emits
 * changed() at each step and rebuild() copies its flags, report, error and notice into the
 * widgets. The widgets hold no decisions of their own: what is enabled or shown comes from the
 * state. The confirmation dialog is passed to the state as a callback, so the state itself needs
 * no widget.
 */
#include "features/settings/playback_cache_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/run_detached.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_confirm_dialog.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_flow_layout.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_label.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_spinner.h"

namespace {

struct CacheCardMetrics {
  qreal radius = kKolvaneMetrics.cardRadius;
  int padding = 16;
  int titleSize = 15;
  int gapAfterTitle = 8;
  int textSize = 13;
  int progressGap = 10;
  int spinnerSize = 16;
  int spinnerGap = 8;
  int gapBeforeButtons = 8;
  int buttonGap = 8;
};
constexpr CacheCardMetrics kM;

KolvaneTextStyle textStyle(QColor colour = {}) { return {kM.textSize, QFont::Normal, 0, 1.4, colour}; }

// The confirmation dialog; true for "确认清理".
QCoro::Task<bool> confirmClear(QPointer<QWidget> context) {
  QCoro::Task<bool> asked = koConfirmDialog(
      context, {QStringLiteral("清理练习播放缓存？"),
                QStringLiteral("仅清理练习视频、音频缓存及其临时文件。原素材、真实录像、模型和备份不会删除。下次练习会重新生成需要的缓存。"),
                QStringLiteral("确认清理"), false, {}, QStringLiteral("cache-clear-cancel"), QStringLiteral("cache-clear-confirm")});
  co_return co_await std::move(asked);
}

}  // namespace

PlaybackCacheCard::PlaybackCacheCard(PlaybackCacheService service, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("playback-cache-card"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  // clear() copies the callback into its coroutine frame, so the callback can outlive this card.
  // The QPointer reads as null once the card is gone, where a captured raw pointer would dangle.
  QPointer<QWidget> self = this;
  state_ = new PlaybackCacheCardState(std::move(service), [self] { return confirmClear(self); }, this);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kM.padding, kM.padding, kM.padding, kM.padding);
  column->setSpacing(0);
  column->addWidget(koLabel(QStringLiteral("练习播放缓存"), {kM.titleSize, QFont::DemiBold, 0, 0, {}}));
  column->addSpacing(kM.gapAfterTitle);
  column->addWidget(koLabel(QStringLiteral("缓存用于加速练习，可重新生成；不会清理原素材和录像。"),
                            textStyle(theme.palette.mutedText)));

  progressRow_ = new QWidget;
  progressRow_->setObjectName(QStringLiteral("cache-progress"));
  auto *progress = new QHBoxLayout(progressRow_);
  progress->setContentsMargins(0, kM.progressGap, 0, kM.progressGap);
  progress->setSpacing(kM.spinnerGap);
  progress->addWidget(new KoSpinner(kM.spinnerSize));
  progressText_ = koLabel(QString(), {kM.textSize, QFont::Normal, 0, 0, {}});
  progress->addWidget(progressText_, 1);
  column->addWidget(progressRow_);

  // The report lines sit in a container of their own, so rebuild() can empty that layout without
  // touching the fixed labels, and hiding it also takes its 6 px top margin away.
  report_ = new QWidget;
  reportLines_ = new QVBoxLayout(report_);
  reportLines_->setContentsMargins(0, 6, 0, 0);
  reportLines_->setSpacing(2);
  column->addWidget(report_);
  error_ = koLabel(QString(), textStyle(theme.palette.error));
  error_->setObjectName(QStringLiteral("cache-error"));
  column->addWidget(error_);
  notice_ = koLabel(QString(), textStyle());
  notice_->setObjectName(QStringLiteral("cache-notice"));
  column->addWidget(notice_);
  column->addSpacing(kM.gapBeforeButtons);

  // The buttons wrap onto a second line in a narrow window instead of being cut.
  auto *buttonRow = new QWidget;
  buttonRow->setObjectName(QStringLiteral("cache-buttons"));
  auto *buttons = new KoFlowLayout(buttonRow, kM.buttonGap, kM.buttonGap);
  buttons->setContentsMargins(0, 0, 0, 0);
  // Both take focus by Tab only: a focused button that turns disabled would hand focus
  // on and scroll the page to wherever it lands.
  refresh_ = koButton(KoButtonRole::OperationText, KoGlyph::Refresh, QStringLiteral("刷新缓存信息"), QStringLiteral("cache-refresh"));
  connect(refresh_, &QPushButton::clicked, this, [this] { runDetached(state_->refresh(), QStringLiteral("refreshing the cache card")); });
  clear_ = koButton(KoButtonRole::OperationOutlined, QStringLiteral("清理缓存"), QStringLiteral("cache-clear"));
  connect(clear_, &QPushButton::clicked, this, [this] { runDetached(state_->clear(), QStringLiteral("clearing the playback cache")); });
  buttons->addWidget(refresh_);
  buttons->addWidget(clear_);
  column->addWidget(buttonRow);

  // Connected before the first refresh, because refresh() emits changed() before it first waits; a
  // later connection would miss the loading state. The direct rebuild() call first hides the rows
  // that have nothing to show yet.
  connect(state_, &PlaybackCacheCardState::changed, this, &PlaybackCacheCard::rebuild);
  rebuild();
  runDetached(state_->refresh(), QStringLiteral("refreshing the cache card"));
}

// Asks isHidden() and not isVisible(), so the answer is right even while the card or its window is
// not on screen. The report needs no such check: without a report rebuild() leaves no labels in
// it. The texts are read from the labels' accessible names.
QStringList PlaybackCacheCard::shownTexts() const {
  QStringList texts;
  if (!progressRow_->isHidden()) texts << progressText_->accessibleName();
  for (const QLabel *line : report_->findChildren<QLabel *>()) texts << line->accessibleName();
  if (!error_->isHidden()) texts << error_->accessibleName();
  if (!notice_->isHidden()) texts << notice_->accessibleName();
  return texts;
}

void PlaybackCacheCard::rebuild() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  // Waiting for the confirmation is not counted as working: the progress row stays hidden then,
  // while both buttons are disabled through canRefresh(). Loading and clearing exclude each other,
  // so one row with two texts is enough.
  const bool working = state_->isLoading() || state_->isClearing();
  progressRow_->setVisible(working);
  setKoLabelText(progressText_, state_->isClearing() ? QStringLiteral("正在清理…") : QStringLiteral("正在读取…"),
                 {kM.textSize, QFont::Normal, 0, 0, {}});
  // takeAt() hands over the layout item but deleting the item does not delete its widget, so both
  // are deleted, the widget first because it is reached through the item. Deleting at once, not
  // later, keeps old labels out of shownTexts().
  while (QLayoutItem *item = reportLines_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto &[text, muted] : state_->reportLines()) {
    reportLines_->addWidget(koLabel(text, textStyle(muted ? theme.palette.mutedText : QColor())));
  }
  report_->setVisible(state_->info().has_value());
  error_->setVisible(state_->error().has_value());
  // An absent error becomes an empty text, so no old message stays behind in the hidden label; the
  // notice below works the same way.
  setKoLabelText(error_, state_->error().value_or(QString()), textStyle(theme.palette.error));
  notice_->setVisible(state_->notice().has_value());
  setKoLabelText(notice_, state_->notice().value_or(QString()), textStyle());
  refresh_->setEnabled(state_->canRefresh());
  clear_->setEnabled(state_->canClear());
}

void PlaybackCacheCard::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The border is the theme's line colour, #AEB7C4.
  p.setPen(QPen(currentKolvaneTheme().palette.lines, 1));
  p.setBrush(currentKolvaneTheme().palette.surface);
  // A 1 px pen is centred on its path, so the half-pixel inset keeps the stroke inside the widget:
  // at a width of 400 the path runs from 0.5 to 399.5 and the stroke covers 0 to 400.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kM.radius, kM.radius);
}
