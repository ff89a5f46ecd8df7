#include "features/settings/playback_cache_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/media_library/library_text.h"
#include "features/media_library/media_library_screen.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_flow_layout.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_spinner.h"

namespace {

struct CacheCardMetrics {
  qreal radius = 12;
  int padding = 16;
  int titleSize = 15;
  int gapAfterTitle = 8;
  int textSize = 13;
  int progressGap = 10;
  int spinnerSize = 16;
  int spinnerGap = 8;
  int gapBeforeButtons = 8;
  int buttonGap = 8;
  int iconSize = 18;
  int dialogWidth = 520;
};
constexpr CacheCardMetrics kM;

LibraryTextStyle textStyle(QColor colour = {}) { return {kM.textSize, QFont::Normal, 0, 1.4, colour}; }

// The confirmation dialog; true for "确认清理".
QCoro::Task<bool> confirmClear(QPointer<QWidget> context) {
  if (!context) co_return false;
  QCoro::Task<std::optional<QVariant>> shown = showKoModal(context, [](KoModalRoute *route) -> QWidget * {
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("cache-clear-cancel"));
    cancel->setProperty("kind", QStringLiteral("text"));
    QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(false); });
    auto *confirm = new QPushButton(QStringLiteral("确认清理"));
    confirm->setObjectName(QStringLiteral("cache-clear-confirm"));
    QObject::connect(confirm, &QPushButton::clicked, route, [route] { route->close(true); });
    KoDialogOptions options;
    options.titleText = QStringLiteral("清理练习播放缓存？");
    options.contentText = QStringLiteral("仅清理练习视频、音频缓存及其临时文件。原素材、真实录像、模型和备份不会删除。下次练习会重新生成需要的缓存。");
    options.actions = QList<QWidget *>{cancel, confirm};
    options.maxWidth = kM.dialogWidth;
    options.showClose = true;
    return new KoDialog(std::move(options));
  });
  const std::optional<QVariant> answer = co_await shown;
  co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

}  // namespace

PlaybackCacheCard::PlaybackCacheCard(PlaybackCacheService service, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("playback-cache-card"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  QPointer<QWidget> self = this;
  state_ = new PlaybackCacheCardState(std::move(service), [self] { return confirmClear(self); }, this);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kM.padding, kM.padding, kM.padding, kM.padding);
  column->setSpacing(0);
  column->addWidget(libraryLabel(QStringLiteral("练习播放缓存"), {kM.titleSize, QFont::DemiBold, 0, 0, {}}));
  column->addSpacing(kM.gapAfterTitle);
  column->addWidget(libraryLabel(QStringLiteral("缓存用于加速练习，可重新生成；不会清理原素材和录像。"),
                                 textStyle(theme.palette.mutedText)));

  progressRow_ = new QWidget;
  progressRow_->setObjectName(QStringLiteral("cache-progress"));
  auto *progress = new QHBoxLayout(progressRow_);
  progress->setContentsMargins(0, kM.progressGap, 0, kM.progressGap);
  progress->setSpacing(kM.spinnerGap);
  progress->addWidget(new KoSpinner(kM.spinnerSize));
  progressText_ = libraryLabel(QString(), {kM.textSize, QFont::Normal, 0, 0, {}});
  progress->addWidget(progressText_, 1);
  column->addWidget(progressRow_);

  report_ = new QWidget;
  reportLines_ = new QVBoxLayout(report_);
  reportLines_->setContentsMargins(0, 6, 0, 0);
  reportLines_->setSpacing(2);
  column->addWidget(report_);
  error_ = libraryLabel(QString(), textStyle(theme.palette.error));
  error_->setObjectName(QStringLiteral("cache-error"));
  column->addWidget(error_);
  notice_ = libraryLabel(QString(), textStyle());
  notice_->setObjectName(QStringLiteral("cache-notice"));
  column->addWidget(notice_);
  column->addSpacing(kM.gapBeforeButtons);

  // The buttons wrap onto a second line in a narrow window instead of being cut.
  auto *buttonRow = new QWidget;
  buttonRow->setObjectName(QStringLiteral("cache-buttons"));
  auto *buttons = new KoFlowLayout(buttonRow, kM.buttonGap, kM.buttonGap);
  buttons->setContentsMargins(0, 0, 0, 0);
  refresh_ = new QPushButton(QStringLiteral("刷新缓存信息"));
  refresh_->setObjectName(QStringLiteral("cache-refresh"));
  refresh_->setProperty("kind", QStringLiteral("text"));
  refresh_->setIcon(koGlyphIcon(KoGlyph::Refresh, kM.iconSize, theme.palette.primary));
  refresh_->setIconSize(QSize(kM.iconSize, kM.iconSize));
  refresh_->setCursor(Qt::PointingHandCursor);
  connect(refresh_, &QPushButton::clicked, this, [this] { logFailure(state_->refresh(), QStringLiteral("refreshing the cache card")); });
  clear_ = new QPushButton(QStringLiteral("清理缓存"));
  clear_->setObjectName(QStringLiteral("cache-clear"));
  clear_->setProperty("kind", QStringLiteral("outlined"));
  clear_->setCursor(Qt::PointingHandCursor);
  connect(clear_, &QPushButton::clicked, this, [this] { logFailure(state_->clear(), QStringLiteral("clearing the playback cache")); });
  // A click gives no focus: a focused button that turns disabled would hand focus on and
  // scroll the page to wherever it lands.
  for (QPushButton *button : {refresh_, clear_}) button->setFocusPolicy(Qt::TabFocus);
  buttons->addWidget(refresh_);
  buttons->addWidget(clear_);
  column->addWidget(buttonRow);

  connect(state_, &PlaybackCacheCardState::changed, this, &PlaybackCacheCard::rebuild);
  rebuild();
  logFailure(state_->refresh(), QStringLiteral("refreshing the cache card"));
}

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
  const bool working = state_->isLoading() || state_->isClearing();
  progressRow_->setVisible(working);
  setLibraryLabelText(progressText_, state_->isClearing() ? QStringLiteral("正在清理…") : QStringLiteral("正在读取…"),
                      {kM.textSize, QFont::Normal, 0, 0, {}});
  while (QLayoutItem *item = reportLines_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto &[text, muted] : state_->reportLines()) {
    reportLines_->addWidget(libraryLabel(text, textStyle(muted ? theme.palette.mutedText : QColor())));
  }
  report_->setVisible(state_->info().has_value());
  error_->setVisible(state_->error().has_value());
  setLibraryLabelText(error_, state_->error().value_or(QString()), textStyle(theme.palette.error));
  notice_->setVisible(state_->notice().has_value());
  setLibraryLabelText(notice_, state_->notice().value_or(QString()), textStyle());
  refresh_->setEnabled(state_->canRefresh());
  clear_->setEnabled(state_->canClear());
}

void PlaybackCacheCard::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The border is the theme's line colour, #AEB7C4.
  p.setPen(QPen(currentKolvaneTheme().palette.lines, 1));
  p.setBrush(currentKolvaneTheme().palette.surface);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kM.radius, kM.radius);
}
