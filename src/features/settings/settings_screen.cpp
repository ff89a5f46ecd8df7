/*
 * Builds the settings page as one scrolling column of cards and wires its few actions. The guide
 * entry and the backup row are self-painted buttons; the other entries are labels and buttons
 * inside SettingsCard. Services, the messenger and the feedback address come in through deps_,
 * which the click handlers read later, so it is kept for the screen's life. The cache card and the
 * app-information card load their own data in detached coroutines, while backup and licences open
 * as pages on the enclosing PageNavigator.
 */
#include "features/settings/settings_screen.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/run_detached.h"
#include "features/library_backup/bridge_backup_host.h"
#include "features/library_backup/library_backup_screen.h"
#include "features/media_library/pack_repository_scope.h"
#include "features/settings/playback_cache_card.h"
#include "features/settings/settings_card.h"
#include "features/settings/third_party_licenses.h"
#include "features/settings/usage_guide_sheet.h"
#include "infrastructure/storage/local_file_bridge.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_app_bar.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_label.h"
#include "ui/widgets/ko_notice.h"
#include "ui/widgets/ko_page.h"
#include "ui/widgets/page_navigator.h"

#ifndef KOLVANE_FEEDBACK_EMAIL
// A fallback: a build that defines the macro itself keeps its own value.
#define KOLVANE_FEEDBACK_EMAIL "feedback@kolvane.example"
#endif

namespace {

struct SettingsMetrics {
  int maxColumnWidth = kKolvaneMetrics.columnMaxWidth;
  int margin = 20;
  int entryGap = 12;
  qreal radius = kKolvaneMetrics.cardRadius;
  int padding = 16;
  int guideIconSize = 22;
  int guideIconGap = 14;
  int guideTitleSize = 15;
  int guideSubtitleSize = 12;
  qreal guideSubtitleLineHeight = 1.35;
  qreal guideBorderOpacity = 0.45;
  int rowIconSize = 22;
  int rowHeight = 60;
  int rowTitleSize = 15;
  int rowSubtitleSize = 12;
  int chevronSize = 18;
  int textSize = 14;
  qreal textLineHeight = 1.45;
    int noticeMs = 4000;
};
constexpr SettingsMetrics kS;

// Looks the palette up at each call and stores no copy, so the caller gets the theme current at
// that moment.
const KolvanePalette &colours() { return currentKolvaneTheme().palette; }

KolvaneTextStyle paragraph(QColor colour = {}) { return {kS.textSize, QFont::Normal, 0, kS.textLineHeight, colour}; }

// The guide entry: a tappable box with a book icon, two lines and a chevron.
class GuideEntry : public QAbstractButton {
 public:
  GuideEntry() {
    setObjectName(QStringLiteral("settings-guide"));
    setText(QStringLiteral("使用说明"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves; paintEvent() depends on that,
    // as it picks the fill with underMouse().
    setAttribute(Qt::WA_Hover);
    // The width may grow with the column, while the height stays at what sizeHint() returns.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // The height is the taller of the two text lines and the icon, plus padding above and below. The
  // subtitle counts as 12 * 1.35 = 16.2, rounded to 16; with a title 20 px high that gives 36 + 32
  // = 68. paintEvent() uses the same line heights, so a change here has to be made there too.
  QSize sizeHint() const override {
    const KolvaneTheme &theme = currentKolvaneTheme();
    const int lines = QFontMetrics(theme.font(kS.guideTitleSize, QFont::Bold)).height() +
                      qRound(kS.guideSubtitleSize * kS.guideSubtitleLineHeight);
    return {400, std::max(lines, kS.guideIconSize) + 2 * kS.padding};
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    const KolvaneTheme &theme = currentKolvaneTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = theme.palette.secondary;
    border.setAlphaF(kS.guideBorderOpacity);
    p.setPen(QPen(border, 1));
    QColor fill = theme.palette.surface;
    // A factor of 104 divides the colour's brightness by 1.04, a slight darkening under the
    // pointer.
    if (underMouse()) fill = fill.darker(104);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kS.radius, kS.radius);
    const int x0 = kS.padding;
    paintKoGlyph(p, QRectF(x0, (height() - kS.guideIconSize) / 2.0, kS.guideIconSize, kS.guideIconSize), KoGlyph::Book,
                 theme.palette.secondary);
    const int textX = x0 + kS.guideIconSize + kS.guideIconGap;
    // What remains between the icon and the chevron, with 8 px of air before the chevron: at a
    // width of 400 the text starts at 16 + 22 + 14 = 52 and gets 400 - 52 - 16 - 18 - 8 = 306.
    const int textW = width() - textX - kS.padding - kS.chevronSize - 8;
    const QFont title = theme.font(kS.guideTitleSize, QFont::Bold);
    const QFont small = theme.font(kS.guideSubtitleSize);
    const int titleH = QFontMetrics(title).height();
    const int smallH = qRound(kS.guideSubtitleSize * kS.guideSubtitleLineHeight);
    // Both lines are centred as one block, so the title sits above the middle and the subtitle
    // directly below it.
    const int top = (height() - titleH - smallH) / 2;
    p.setFont(title);
    p.setPen(theme.palette.mainText);
    p.drawText(QRect(textX, top, textW, titleH), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setFont(small);
    p.setPen(theme.palette.secondaryText);
    p.drawText(QRect(textX, top + titleH, textW, smallH), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(QStringLiteral("导入 · 慢放 · A/B · 跟拍 · 并排对照"), Qt::ElideRight, textW));
    paintKoGlyph(p, QRectF(width() - kS.padding - kS.chevronSize, (height() - kS.chevronSize) / 2.0, kS.chevronSize,
                           kS.chevronSize),
                 KoGlyph::ChevronRight, theme.palette.mutedText);
  }
};

// The list row of the backup screen: icon, title over subtitle, chevron; no margin.
class BackupRow : public QAbstractButton {
 public:
  BackupRow() {
    setObjectName(QStringLiteral("settings-backup"));
    setText(QStringLiteral("备份与恢复"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // A fixed height, unlike the guide entry: the two text lines have to fit into 60 px whatever the
  // font's metrics are.
  QSize sizeHint() const override { return {400, kS.rowHeight}; }

 protected:
  void paintEvent(QPaintEvent *) override {
    const KolvaneTheme &theme = currentKolvaneTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At rest the row paints no background and the card's surface shows through; under the pointer
    // a 6 % tint of the primary colour is laid over it before the icon and texts are drawn.
    if (underMouse()) {
      QColor hover = theme.palette.primary;
      hover.setAlphaF(0.06);
      p.fillRect(rect(), hover);
    }
    paintKoGlyph(p, QRectF(0, (height() - kS.rowIconSize) / 2.0, kS.rowIconSize, kS.rowIconSize), KoGlyph::Backup,
                 theme.palette.mutedText);
    // Icon and chevron touch the row's edges, since the surrounding card already has padding. At a
    // width of 400 the text starts at 22 + 16 = 38 and gets 400 - 38 - 18 - 8 = 336.
    const int textX = kS.rowIconSize + 16;
    const int textW = width() - textX - kS.chevronSize - 8;
    const QFont title = theme.font(kS.rowTitleSize);
    const QFont small = theme.font(kS.rowSubtitleSize);
    const int titleH = QFontMetrics(title).height();
    const int smallH = QFontMetrics(small).height();
    // The 2 is the gap between the lines and counts as part of the centred block: with lines of 20
    // and 16 px, the top is (60 - 20 - 16 - 2) / 2 = 11.
    const int top = (height() - titleH - smallH - 2) / 2;
    p.setFont(title);
    p.setPen(theme.palette.mainText);
    p.drawText(QRect(textX, top, textW, titleH), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setFont(small);
    p.setPen(theme.palette.mutedText);
    p.drawText(QRect(textX, top + titleH + 2, textW, smallH), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(QStringLiteral("导出素材与录像，恢复前先核对"), Qt::ElideRight, textW));
    paintKoGlyph(p, QRectF(width() - kS.chevronSize, (height() - kS.chevronSize) / 2.0, kS.chevronSize, kS.chevronSize),
                 KoGlyph::ChevronRight, theme.palette.mutedText);
  }
};

// Stacks the widgets in a new box that takes them over as children. The box itself has no parent
// yet, so the caller has to place it in a layout or another widget.
QWidget *column(std::initializer_list<QWidget *> children, int spacing = 8) {
  auto *box = new QWidget;
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // Left alignment keeps buttons at their natural width; without it the layout would stretch them
  // across the column.
  for (QWidget *child : children) layout->addWidget(child, 0, Qt::AlignLeft);
  for (int i = 0; i < layout->count(); ++i) {
    // Texts take the full width so they wrap.
    if (qobject_cast<QLabel *>(layout->itemAt(i)->widget())) layout->itemAt(i)->setAlignment({});
  }
  return box;
}

}  // namespace

QString kolvaneFeedbackEmail() { return QStringLiteral(KOLVANE_FEEDBACK_EMAIL); }

// Shows the text of an AppInfoCardState and offers to copy it once there is something to copy. The
// signal is connected and refresh() called before load() starts, so the initial text is in place
// and no change is missed.
AppInfoCard::AppInfoCard(AppInfoCardState::Request request, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("app-info-card"));
  state_ = new AppInfoCardState(std::move(request), this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  text_ = koLabel(QString(), paragraph());
  text_->setObjectName(QStringLiteral("app-info-text"));
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text_);
  copy_ = koButton(KoButtonRole::Text, KoGlyph::Copy, QStringLiteral("复制版本与系统信息"));
  copy_->setObjectName(QStringLiteral("app-info-copy"));
  connect(copy_, &QPushButton::clicked, this, [this] {
    // Read at the moment of the click, so the clipboard gets the current text; without information
    // the click does nothing, not even show a notice.
    const std::optional<QString> &info = state_->infoText();
    if (!info) return;
    QGuiApplication::clipboard()->setText(*info);
    showKoNotice(this, kAppInfoCopied, std::nullopt, kS.noticeMs);
  });
  layout->addWidget(copy_, 0, Qt::AlignLeft);
  connect(state_, &AppInfoCardState::changed, this, &AppInfoCard::refresh);
  refresh();
  runDetached(state_->load(), QStringLiteral("reading the app information"));
}

// Runs at construction and after each change of the state. The label takes text(), whatever the
// state offers at that point, while the button depends on infoText() alone.
void AppInfoCard::refresh() {
  setKoLabelText(text_, state_->text(), paragraph());
  copy_->setVisible(state_->infoText().has_value());
}

SettingsScreen::SettingsScreen(SettingsDeps deps, QWidget *parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("settings-screen"));
  const KolvaneTheme &theme = currentKolvaneTheme();

  bar_ = new KoAppBar(QStringLiteral("设置"));

  const KoPageBody body = makeKoPageBody(kS.maxColumnWidth, kS.margin);
  body.scroll->setObjectName(QStringLiteral("settings-scroll"));
  QVBoxLayout *list = body.column;
  list->setSpacing(kS.entryGap);

  guide_ = new GuideEntry;
  connect(guide_, &QAbstractButton::clicked, this, [this] { runDetached(UsageGuideSheet::show(this), QStringLiteral("the usage guide")); });
  list->addWidget(guide_);

  backup_ = new BackupRow;
  connect(backup_, &QAbstractButton::clicked, this, [this] { openBackup(); });
  // SettingsCard takes one child, so the backup row and the cache card share this plain container.
  auto *storage = new QWidget;
  auto *storageColumn = new QVBoxLayout(storage);
  storageColumn->setContentsMargins(0, 0, 0, 0);
  storageColumn->setSpacing(8);
  storageColumn->addWidget(backup_);
  storageColumn->addWidget(new PlaybackCacheCard(deps_.cache));
  list->addWidget(new SettingsCard(QStringLiteral("备份与存储"), storage));

  list->addWidget(new SettingsCard(
      QStringLiteral("隐私（本地优先）"),
      koLabel(QStringLiteral("Kolvane 默认在本机处理与保存舞段。视频与进度不会自动上传到云端。仅在进入跟拍时申请摄像头权限，"
                             "不采集麦克风声音。相册和文件通过系统选择器导入，只读取你选择的素材。"),
              paragraph())));

  QLabel *email = koLabel(QStringLiteral("反馈邮箱：") + deps_.feedbackEmail, {kS.textSize, QFont::Normal, 0, 0, {}});
  email->setObjectName(QStringLiteral("settings-feedback-email"));
  email->setTextInteractionFlags(Qt::TextSelectableByMouse);
  copyEmail_ = koButton(KoButtonRole::Text, KoGlyph::Copy, QStringLiteral("复制反馈邮箱"));
  copyEmail_->setObjectName(QStringLiteral("settings-copy-email"));
  // The handler reads the address from deps_ when clicked, so the copied text is the bare address
  // without the label's prefix.
  connect(copyEmail_, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(deps_.feedbackEmail);
    showKoNotice(this, QStringLiteral("反馈邮箱已复制"), std::nullopt, kS.noticeMs);
  });
  licenses_ = koButton(KoButtonRole::Text, KoGlyph::Document, QStringLiteral("第三方软件许可"));
  licenses_->setObjectName(QStringLiteral("settings-licenses"));
  connect(licenses_, &QPushButton::clicked, this, [this] { openLicenses(); });
  list->addWidget(new SettingsCard(QStringLiteral("反馈与许可"), column({email, copyEmail_, licenses_}, 2)));

  list->addWidget(new SettingsCard(
      QStringLiteral("练习默认"),
      koLabel(QStringLiteral("进入练习后先暂停，点播放再开始。新添加视频默认声音开启；已有视频保留上次声音设置。"), paragraph())));
  list->addWidget(new SettingsCard(
      QStringLiteral("慢放声音"),
      koLabel(QStringLiteral("慢放默认保留原音高。素材和设备可能影响听感，可切回原速对照。"), paragraph())));

  // The request captures the plain pointer and not the screen. The messenger is not owned here and
  // has to stay valid until the request has been made and answered.
  BinaryMessenger *messenger = deps_.messenger;
  appInfo_ = new AppInfoCard([messenger]() -> QCoro::Task<QVariantMap> {
    // A new bridge for the request, as the card asks once for its life.
    const LocalFileBridge bridge(messenger);
    QCoro::Task<QVariantMap> asking = bridge.appInfo();
    co_return co_await asking;
  });
  list->addWidget(new SettingsCard(QStringLiteral("版本信息"), appInfo_));
  list->addWidget(new SettingsCard(QStringLiteral("关于 Kolvane"),
                                   koLabel(QStringLiteral("本地视频练习、跟拍与复盘。无账号也能使用基础练习功能。"),
                                           paragraph(theme.palette.mutedText))));
  // Takes up the spare height when the window is taller than the content, so the cards stay
  // together at the top.
  list->addStretch(1);
  layoutKoPage(this, bar_, body.scroll);
}

void SettingsScreen::openBackup() {
  PageNavigator *navigator = PageNavigator::of(this);
  // Outside a navigator there is nowhere to put the page, so the click is ignored.
  if (!navigator) return;
  // Covers the repository lookup, the host factory and the page's constructor: if one throws a
  // standard exception, it is logged and the user stays on the settings page.
  try {
    LibraryBackupDeps deps;
    // The page gets the address of the scope's repository and does not own it, so the repository
    // has to outlive the page.
    deps.repository = &PackRepositoryScope::of(this);
    // A factory in deps_ takes precedence and is called on each opening; without one, a new bridge
    // host is made over the messenger.
    deps.host = deps_.backupHost ? deps_.backupHost() : std::make_shared<BridgeBackupHost>(deps_.messenger);
    deps.prompts = deps_.backupPrompts;
    navigator->push(new LibraryBackupScreen(std::move(deps)));
  } catch (const std::exception &failure) {
    qWarning() << "the backup page could not be opened:" << failure.what();
  }
}

void SettingsScreen::openLicenses() {
  // The page is built only when a navigator was found, so no unplaced page is left over.
  if (PageNavigator *navigator = PageNavigator::of(this)) navigator->push(makeThirdPartyLicensePage());
}
