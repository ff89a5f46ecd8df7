/*
 * Builds the practice guide and shows it as a panel. The static functions supply the texts,
 * sectionWidget turns a section into widgets, and the constructor stacks a heading, a scrolling
 * body and a bottom button. The widget never closes itself: it runs the two callbacks it was
 * given, which show() ties to the panel's route. show() then waits for the panel's answer and
 * decides from it whether the import callback runs.
 */
#include "features/settings/usage_guide_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_label.h"
#include "ui/widgets/ko_overlay.h"

namespace {

struct GuideMetrics {
  int headingLeft = 20;
  int headingTop = 12;
  int headingRight = 8;
  int headingBottom = 8;
  int headingSize = 18;
  int bodySide = 20;
  int bodyBottom = 12;
  int leadSize = 14;
  qreal leadLineHeight = 1.5;
  int gapAfterLead = 20;
  int sectionTitleSize = 14;
  int gapAfterSectionTitle = 8;
  int lineSize = 13;
  qreal lineLineHeight = 1.45;
  int gapAfterLine = 6;
  int gapAfterSection = 14;
  int toggleSize = 13;
  int toggleIconSize = 16;
  int buttonSide = 20;
  int buttonTop = 8;
  int buttonBottom = 16;
  int closeIconSize = 20;
  int sheetCornerRadius = 12;
};
constexpr GuideMetrics kG;

// The scrolling body asks for the height its content needs at its width, so the panel
// is as short as the guide allows and the body shrinks first when room is short.
class GuideBody : public QScrollArea {
 public:
  // The height depends on the width because wrapped text grows taller as it gets narrower. Before
  // the viewport has a width, 680 is assumed. With no inner widget set, the plain scroll area's
  // hint is used.
  QSize sizeHint() const override {
    QWidget *inner = widget();
    if (!inner) return QScrollArea::sizeHint();
    const int w = viewport()->width() > 0 ? viewport()->width() : 680;
    const int h = inner->hasHeightForWidth() ? inner->heightForWidth(w) : inner->sizeHint().height();
    return {w, h};
  }
  // The low minimum of 40 lets the layout make the body shorter than its content, which then
  // scrolls, while the heading and the bottom button keep their height.
  QSize minimumSizeHint() const override { return {0, 40}; }
};

// Serves both the three main steps and the advanced part. The box has no parent until the caller
// adds it to a layout.
QWidget *sectionWidget(const UsageGuideSheet::Section &section) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *box = new QWidget;
  box->setObjectName(QStringLiteral("guide-section"));
  box->setAccessibleName(section.title);
  auto *column = new QVBoxLayout(box);
  // The gap after a section is part of the box itself, so hiding the box removes its gap as well.
  column->setContentsMargins(0, 0, 0, kG.gapAfterSection);
  column->setSpacing(0);
  column->addWidget(koLabel(section.title, {kG.sectionTitleSize, QFont::Bold, 0, 0, theme.palette.primary}));
  column->addSpacing(kG.gapAfterSectionTitle);
  for (const QString &line : section.lines) {
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, kG.gapAfterLine);
    // The bullet has a label of its own, without stretch and aligned to the top, so the further
    // lines of a long text start under the text and not under the bullet.
    row->addWidget(koLabel(QStringLiteral("·  "), {kG.lineSize, QFont::Normal, 0, 0, theme.palette.secondaryText}), 0,
                   Qt::AlignTop);
    row->addWidget(koLabel(line, {kG.lineSize, QFont::Normal, 0, kG.lineLineHeight, {}}), 1);
    column->addLayout(row);
  }
  return box;
}

}  // namespace

const QString UsageGuideSheet::kLead =
    QStringLiteral("把老师示范或喜欢的舞蹈视频变成可以反复练习的小片段。先练顺一小段，再慢慢加长。");

// The step numbers are part of the titles, and the heading in the constructor speaks of three
// steps. Adding, removing or reordering sections means changing those texts too.
QList<UsageGuideSheet::Section> UsageGuideSheet::sections() {
  return {
      {QStringLiteral("1  选一段参考视频"),
       {QStringLiteral("刚开始学舞：选有老师讲解、能看清全身的基础动作示范，先练 5–15 秒。"),
        QStringLiteral("已经上过课：选老师的课堂示范，或熟悉的舞蹈视频，从一段记不牢的动作开始。"),
        QStringLiteral("视频需已保存在这台设备中；添加后会留在练习库。")}},
      {QStringLiteral("2  放慢速度，反复练这一段"),
       {QStringLiteral("先点 0.5× 慢放，看清动作再跟着练；点「原速 1×」回到正常速度。"),
        QStringLiteral("点「播放」开始；「声音开／关」显示当前状态，点它可切换。"),
        QStringLiteral("播放到想练的起点，点「起点 A」；到终点点「终点 B」，这一段就会循环。点「退出循环」可恢复整段播放。"),
        QStringLiteral("「镜面开／关」显示是否左右翻转。需要像照镜子一样跟跳时再开启；素材已镜面时，不要重复翻转。")}},
      {QStringLiteral("3  录下自己，和示范对照"),
       {QStringLiteral("动作熟悉后，点「跟拍」录下自己。"),
        QStringLiteral("点右上角「录像历史」选一条录像，进入「并排」对照；没有录像时，也可以点「选择对照视频」。"),
        QStringLiteral("下次点「继续练习」，会恢复上次的位置和速度。")}},
  };
}

// Kept apart from sections() because the constructor places it behind a toggle instead of showing
// it at once.
UsageGuideSheet::Section UsageGuideSheet::advancedSection() {
  return {QStringLiteral("按需要使用"),
          {QStringLiteral("把 A/B 保存成练习段，方便以后反复练同一个难点。"),
           QStringLiteral("八拍、机位和叠影在「节拍与进阶」中，不影响先完成一次基本练习。"),
           QStringLiteral("键盘空格播放/暂停；点画面可收起控制区，双击进入全屏。")}};
}

QString UsageGuideSheet::buttonLabel(bool withImport) {
  return withImport ? QStringLiteral("选择练习视频") : QStringLiteral("知道了，去练习");
}

// withImport only picks the label of the bottom button here. What the button does lies wholly in
// `done`.
UsageGuideSheet::UsageGuideSheet(bool withImport, std::function<void()> done, std::function<void()> close, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("usage-guide"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto *heading = new QHBoxLayout;
  heading->setContentsMargins(kG.headingLeft, kG.headingTop, kG.headingRight, kG.headingBottom);
  heading->addWidget(koLabel(QStringLiteral("用视频练舞，三步开始"), {kG.headingSize, QFont::DemiBold, 0, 0, {}}), 1);
  auto *closeButton = new QToolButton;
  closeButton->setObjectName(QStringLiteral("guide-close"));
  closeButton->setToolTip(QStringLiteral("关闭指南"));
  closeButton->setAccessibleName(QStringLiteral("关闭指南"));
  closeButton->setIcon(koGlyphIcon(KoGlyph::Close, kG.closeIconSize, theme.palette.mutedText));
  closeButton->setIconSize(QSize(kG.closeIconSize, kG.closeIconSize));
  closeButton->setCursor(Qt::PointingHandCursor);
  // The callback is captured by value because the constructor's parameter is gone by the time of a
  // click.
  connect(closeButton, &QToolButton::clicked, this, [close] { koRunGuarded(close, "closing the guide"); });
  heading->addWidget(closeButton);
  column->addLayout(heading);

  auto *inner = new QWidget;
  auto *body = new QVBoxLayout(inner);
  body->setContentsMargins(kG.bodySide, 0, kG.bodySide, kG.bodyBottom);
  body->setSpacing(0);
  QLabel *lead = koLabel(kLead, {kG.leadSize, QFont::Medium, 0, kG.leadLineHeight, {}});
  lead->setObjectName(QStringLiteral("guide-lead"));
  body->addWidget(lead);
  body->addSpacing(kG.gapAfterLead);
  for (const Section &section : sections()) body->addWidget(sectionWidget(section));

  // The collapsible part's heading: a chevron that turns down when it is open.
  const QIcon closedIcon = koGlyphIcon(KoGlyph::ChevronRight, kG.toggleIconSize, theme.palette.mutedText);
  // Turning the right-pointing chevron by 90 degrees makes it point down, so one glyph serves both
  // states.
  const QIcon openIcon(closedIcon.pixmap(kG.toggleIconSize).transformed(QTransform().rotate(90)));
  auto *toggle = new QPushButton(QStringLiteral("练熟以后，再了解进阶功能"));
  toggle->setObjectName(QStringLiteral("guide-advanced-toggle"));
  toggle->setCheckable(true);
  toggle->setIcon(closedIcon);
  toggle->setIconSize(QSize(kG.toggleIconSize, kG.toggleIconSize));
  toggle->setCursor(Qt::PointingHandCursor);
  // The arguments fill the markers in order: %1 takes the text colour and %2 the size, giving
  // "font-size: 13px".
  toggle->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 6px 0;"
                                       " font-size: %2px; font-weight: 400; text-align: left; }")
                            .arg(theme.palette.mainText.name())
                            .arg(kG.toggleSize));
  body->addWidget(toggle, 0, Qt::AlignLeft);
  QWidget *advanced = sectionWidget(advancedSection());
  // Replaces the name "guide-section" set by sectionWidget, so a search for that name finds just
  // the main steps.
  advanced->setObjectName(QStringLiteral("guide-advanced"));
  // This margin belongs to the widget and adds to that of its layout: 8 above from here, 14 below
  // from sectionWidget.
  advanced->setContentsMargins(0, 8, 0, 0);
  // Starts hidden to match the unchecked toggle. A hidden widget takes no room in the layout.
  advanced->setVisible(false);
  body->addWidget(advanced);
  // A taller panel than the guide needs keeps the spare height below, out of the gaps.
  body->addStretch(1);
  auto *scroll = new GuideBody;
  scroll->setObjectName(QStringLiteral("guide-body"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the inner widget follow the viewport's width, which the text needs in order to wrap, as
  // there is no horizontal scroll bar.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes ownership of the inner widget, whose layout has to be in place before
  // this call.
  scroll->setWidget(inner);
  scroll->viewport()->setAutoFillBackground(false);
  // Has to come after setWidget, which switches background filling on for the inner widget. Set
  // earlier, it would be undone and the panel's own colour would be covered.
  inner->setAutoFillBackground(false);
  // Showing or hiding the advanced part changes what GuideBody::sizeHint returns. updateGeometry
  // tells the outer layout to ask for it again; otherwise it would go on using the old height.
  connect(toggle, &QPushButton::toggled, this, [toggle, advanced, scroll, closedIcon, openIcon](bool open) {
    toggle->setIcon(open ? openIcon : closedIcon);
    advanced->setVisible(open);
    scroll->updateGeometry();
  });
  // The body alone has stretch, so extra panel height goes to it and not to the heading or the
  // button row.
  column->addWidget(scroll, 1);

  auto *buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(kG.buttonSide, kG.buttonTop, kG.buttonSide, kG.buttonBottom);
  auto *button = new QPushButton(buttonLabel(withImport));
  button->setObjectName(QStringLiteral("guide-done"));
  button->setCursor(Qt::PointingHandCursor);
  connect(button, &QPushButton::clicked, this, [done] { koRunGuarded(done, "the guide's button"); });
  buttonRow->addWidget(button);
  column->addLayout(buttonRow);
}

// `onImport` is taken by value, so it lives in the coroutine until the panel has closed.
QCoro::Task<void> UsageGuideSheet::show(QWidget *context, std::function<void()> onImport) {
  const bool withImport = bool(onImport);
  KoPanelOptions options;
  options.backgroundColor = currentKolvaneTheme().palette.surface;
  options.isScrollControlled = true;
  options.cornerRadius = kG.sheetCornerRadius;
  QCoro::Task<std::optional<QVariant>> shown = showKoPanelValue(context, [withImport](KoModalRoute *route) -> QWidget * {
    // The route may be gone before a late click arrives, so both callbacks check a guarded pointer
    // first.
    QPointer<KoModalRoute> r = route;
    return new UsageGuideSheet(
        withImport, [r] { if (r) r->close(true); }, [r] { if (r) r->dismiss(); });
  }, options);
  // The import callback needs an answer that reads as true, which the bottom button gives through
  // close(true). With no answer, or with no callback given, the coroutine just ends.
  const std::optional<QVariant> answer = co_await shown;
  // The guide is closed by now; the import page opens after it.
  if (answer && answer->toBool() && onImport) onImport();
}
