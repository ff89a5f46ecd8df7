/*
 * Builds the practice page once, then shows, hides and refreshes its parts as the state changes.
 * The state's pageChanged signal runs refreshPage(), which picks the error, opening or content
 * page and applies fullscreen; transportRevisionChanged runs the lighter refreshTransport(). The
 * playback and fullscreen buttons call the state rather than change the page themselves. Back,
 * Escape and the mouse's back button meet in requestBack(). The first show starts the state's
 * bootstrap, and the destructor deletes the state before the dialogs it uses.
 */
#include "features/practice_screen/practice_screen.h"

#include "features/practice_screen/angles/angles_strip.h"
#include "features/practice_screen/annotations/annotations_button.h"
#include "features/practice_screen/beats/eight_count_strip.h"
#include "features/practice_screen/follow/follow_controls_row.h"
#include "features/practice_screen/follow/follow_page_parts.h"
#include "features/practice_screen/ghost/ghost_offset_bar.h"
#include "features/practice_screen/ghost/ghost_toggle.h"
#include "features/practice_screen/ghost/ghost_layer.h"
#include "features/practice_screen/training/training_chip.h"
#include "infrastructure/media/follow_camera_device.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/practice_screen/transport/practice_bar.h"
#include "features/practice_screen/support/practice_dialogs.h"
#include "features/practice_screen/support/practice_feature_sheets.h"
#include "features/practice_screen/stage/practice_error_page.h"
#include "features/practice_screen/support/practice_platform.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/sections/practice_slots_strip.h"
#include "features/practice_screen/compare/practice_comparison_widgets.h"
#include "features/practice_screen/stage/practice_stage.h"
#include "features/practice_screen/transport/practice_timeline.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/desktop_window_frame.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_mode_tab.h"
#include "ui/widgets/ko_spinner.h"
#include "ui/widgets/page_navigator.h"

namespace {

constexpr const PracticeScreenMetrics &M = kPracticeMetrics;

// Calls back after every resize of the watched widget. The body changes height without
// the page resizing (the mode strip shows or hides after the page's own resize).
class ResizeWatch : public QObject {
 public:
  ResizeWatch(QWidget *watched, std::function<void()> onResize) : QObject(watched), onResize_(std::move(onResize)) {
    watched->installEventFilter(this);
  }

 protected:
  // The watched widget already has its new size here, though its own resizeEvent() has not run
  // yet. The base call returns false, so the event goes on to the widget.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Resize) koRunGuarded(onResize_, "practice body resize");
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onResize_;
};

// A one-line text cut with an ellipsis at the width it gets.
class ElidedTitle : public QLabel {
 public:
  using QLabel::QLabel;
  // A zero minimum width lets the layout shrink the title below its text; the height stays the
  // label's own.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  // Replaces the label's painting: the text is cut again for the current width at each paint,
  // while text() keeps the whole title for the tooltip.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
  }
};

// Page-coloured bar with a hairline at the bottom.
class HeaderBar : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    const KolvanePalette &palette = currentKolvaneTheme().palette;
    QPainter p(this);
    p.fillRect(rect(), palette.pageBackground);
    // The line is the last pixel row: a bar 57 pixels high draws it at y 56. The layouts in the
    // bars keep a bottom margin of 1 so their children do not cover it.
    p.fillRect(QRect(0, height() - 1, width(), 1), palette.hairline);
  }
};

// The controls panel: as tall as its content, scrolling once the page's limit is reached.
class PanelScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // The content's height can depend on its width, so it is asked for the viewport's width, or for
  // its own hint width before the viewport has one. Twice the frame width is added for the top and
  // bottom borders.
  QSize sizeHint() const override {
    QWidget *inner = widget();
    if (!inner) return QScrollArea::sizeHint();
    const int w = viewport()->width() > 0 ? viewport()->width() : inner->sizeHint().width();
    const int h = inner->hasHeightForWidth() ? inner->heightForWidth(w) : inner->sizeHint().height();
    return {inner->sizeHint().width(), h + 2 * frameWidth()};
  }
  QSize minimumSizeHint() const override { return {0, 0}; }
};

// The black page behind the fullscreen stage, else the page colour.
class PageBackground : public QWidget {
 public:
  using QWidget::QWidget;
  // Set by refreshPage(), which also asks for the repaint; changing it alone draws nothing.
  bool black = false;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), black ? QColor::fromRgba(M.fullscreenBackground) : currentKolvaneTheme().palette.pageBackground);
  }
};

// A light strip for the controls that stand on the stage's page.
class LightStrip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), practiceColour(M.panelBackground));
  }
};

// HexArgb keeps the colour's alpha, which the plain name would drop. The colour is read once, so
// the line keeps the theme it was made with.
QFrame *divider(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(currentKolvaneTheme().palette.hairline.name(QColor::HexArgb)));
  return line;
}

// A button of the panel at its own width, indented from the panel's left edge.
QVBoxLayout *indentedButton(QWidget *button) {
  auto *place = new QVBoxLayout;
  place->setContentsMargins(12, 0, 0, 0);
  place->addWidget(button, 0, Qt::AlignLeft);
  return place;
}

// The advanced panel's header: a title over a subtitle, clicked to open or close.
class AdvancedHeader : public QWidget {
 public:
  AdvancedHeader(std::function<void()> onClick, QWidget *parent) : QWidget(parent), onClick_(std::move(onClick)) {
    setObjectName(QStringLiteral("practice-advanced-toggle"));
    setCursor(Qt::PointingHandCursor);
    const KolvaneTheme &theme = currentKolvaneTheme();
    auto *texts = new QVBoxLayout(this);
    texts->setContentsMargins(0, 6, 0, 6);
    texts->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("节拍与进阶"), this);
    title->setFont(theme.font(14, QFont::DemiBold));
    auto *subtitle = new QLabel(QStringLiteral("数拍、机位与叠影，按需展开"), this);
    subtitle->setFont(theme.font(theme.bodySmall));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    arrow_ = new QLabel(this);
    setOpen(false);
  }
  // Only turns the arrow and remembers the state; AdvancedPanel::setOpen() calls this together
  // with showing the contents, which keeps the two in step.
  void setOpen(bool open) {
    open_ = open;
    const int size = 16;
    arrow_->setPixmap(koGlyphIcon(KoGlyph::ChevronDown, size, currentKolvaneTheme().palette.mutedText)
                          .pixmap(size, size)
                          .transformed(QTransform().rotate(open ? 180 : 0)));
    arrow_->adjustSize();
    placeArrow();
  }
  bool isOpen() const { return open_; }

 protected:
  // Acts on release, and only inside the header, so a press can be taken back by dragging off
  // before letting go.
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) koRunGuarded(onClick_, "advanced panel");
  }
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    placeArrow();
  }

 private:
  // The arrow is outside the layout, so it is placed by hand after a resize or a new pixmap. In a
  // header 300 by 40, a 16 pixel arrow goes to x 280 and y 12.
  void placeArrow() { arrow_->move(width() - arrow_->width() - 4, (height() - arrow_->height()) / 2); }
  std::function<void()> onClick_;
  QLabel *arrow_;
  bool open_ = false;
};

// The advanced panel: the header opens and closes the contents below it, closed
// when the page opens and kept as it is for as long as the page lives.
class AdvancedPanel : public QWidget {
 public:
  // Takes over the contents through its layout, which makes the panel their parent. The header's
  // lambda reads header_ only on a click, after the assignment is done.
  AdvancedPanel(QWidget *contents, QWidget *parent) : QWidget(parent), contents_(contents) {
    setObjectName(QStringLiteral("practice-advanced"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(M.panelPaddingH, M.panelPaddingV, M.panelPaddingH, M.panelPaddingV);
    column->setSpacing(6);
    header_ = new AdvancedHeader([this] { setOpen(!header_->isOpen()); }, this);
    column->addWidget(header_);
    column->addWidget(contents_);
    contents_->setVisible(false);
  }
  void setOpen(bool open) {
    header_->setOpen(open);
    contents_->setVisible(open);
  }

 private:
  QWidget *contents_;
  AdvancedHeader *header_;
};

}  // namespace

// Prepares the dependencies, makes the state, builds the widgets and ends with a first refresh.
// The order matters: defaults are filled in before the dependencies are moved into the state, and
// widgets that take state_, stage_ or followControls_ come after those exist.
PracticeScreen::PracticeScreen(QString packId, bool resume, PracticeScreenDependencies dependencies,
                               PracticeScreenLinks links, QWidget *parent)
    : QWidget(parent), links_(std::move(links)), dialogs_(std::make_unique<PracticeDialogs>(this)) {
  setObjectName(QStringLiteral("practice-screen"));
  setFocusPolicy(Qt::StrongFocus);
  // The page's own dialogs serve only when the caller brought no prompts. They are handed on as a
  // plain pointer, so dialogs_ must outlive the state.
  if (!dependencies.prompts) dependencies.prompts = dialogs_.get();
  if (!dependencies.pop) {
    // Pops only while this page is on top, so a second request cannot take the page beneath it.
    // The QPointer and the timer's context both cover a page destroyed before the event loop gets
    // there.
    dependencies.pop = [page = QPointer<PracticeScreen>(this)] {
      // Later, from the event loop: the state may be in the middle of a step.
      QTimer::singleShot(0, page, [page] {
        PageNavigator *navigator = page ? PageNavigator::of(page) : nullptr;
        if (navigator && navigator->top() == page) navigator->pop();
      });
    };
  }
  // A dialog or panel open over the page keeps its keys (space on its buttons).
  if (!dependencies.isEditingText) {
    dependencies.isEditingText = [this] { return practiceFocusIsEditableText() || practiceModalIsOpen(this); };
  }
  if (!dependencies.applicationSuspended) {
    // Merely losing focus gives ApplicationInactive, which does not count as suspended.
    dependencies.applicationSuspended = [] {
      const Qt::ApplicationState s = QGuiApplication::applicationState();
      return s == Qt::ApplicationHidden || s == Qt::ApplicationSuspended;
    };
  }
  // Taken here because dependencies is moved from below; the service itself goes to
  // FollowPageParts near the end.
  std::shared_ptr<FollowCameraService> cameras =
      dependencies.cameras ? dependencies.cameras : FollowCameraService::system();
  dialogs_->setPlayerFactory(dependencies.playerFactory);
  if (!dependencies.sheets) dependencies.sheets = new PracticeFeatureSheets(this);
  state_ = new PracticeScreenState(std::move(packId), resume, std::move(dependencies), this);
  // Filled in after the state exists and before buildHeader(), which makes the history button only
  // when this link is set. The QPointer turns a call after the state's deletion into nothing.
  if (!links_.takeHistory) {
    links_.takeHistory = [state = QPointer<PracticeScreenState>(state_)](QWidget *) {
      if (state) state->showTakeHistory();
    };
  }

  auto *background = new PageBackground(this);
  background->setObjectName(QStringLiteral("practice-page-background"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(background);
  auto *root = new QVBoxLayout(background);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  buildHeader();
  root->addWidget(header_);
  modeStrip_ = new HeaderBar(background);
  modeStrip_->setObjectName(QStringLiteral("practice-mode-strip"));
  modeStrip_->setFixedHeight(M.modeStripHeight);
  {
    auto *strip = new QHBoxLayout(modeStrip_);
    strip->setContentsMargins(M.headerSidePadding, 0, M.headerSidePadding, 1);
    modeStripScroll_ = new QScrollArea(modeStrip_);
    modeStripScroll_->setFrameShape(QFrame::NoFrame);
    modeStripScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    modeStripScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    modeStripScroll_->setWidgetResizable(false);
    modeStripScroll_->viewport()->setAutoFillBackground(false);
    strip->addWidget(modeStripScroll_);
  }
  root->addWidget(modeStrip_);
  // Header and strip scroll area both have to exist by now, because the tabs are put into one of
  // them.
  buildModeTabs();

  body_ = new QStackedWidget(background);
  body_->setObjectName(QStringLiteral("practice-body"));
  root->addWidget(body_, 1);
  // The body is watched before the panel exists, so the callback tests panel_ first.
  new ResizeWatch(body_, [this] {
    if (panel_) placePanelLimit();
  });

  errorPage_ = new PracticeErrorPage(state_, body_);
  body_->addWidget(errorPage_);

  openingPage_ = new QWidget(body_);
  openingPage_->setObjectName(QStringLiteral("practice-opening"));
  {
    auto *column = new QVBoxLayout(openingPage_);
    column->addStretch(1);
    column->addWidget(new KoSpinner(36, openingPage_), 0, Qt::AlignCenter);
    column->addStretch(1);
  }
  body_->addWidget(openingPage_);

  content_ = new QWidget(body_);
  content_->setObjectName(QStringLiteral("practice-content"));
  auto *column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  stage_ = new PracticeStage(state_, content_);
  // Stretch 1 against 0 for the panel: the stage takes the height that the panel leaves.
  column->addWidget(stage_, 1);

  showChrome_ = new QPushButton(QStringLiteral("显示控制条（或点舞台）"), content_);
  showChrome_->setObjectName(QStringLiteral("practice-show-chrome"));
  showChrome_->setProperty("kind", QStringLiteral("text"));
  showChrome_->setCursor(Qt::PointingHandCursor);
  showChrome_->setFocusPolicy(Qt::NoFocus);
  connect(showChrome_, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->showChrome(); }, "show controls"); });
  column->addWidget(showChrome_, 0, Qt::AlignHCenter);

  panel_ = new PanelScroll(content_);
  panel_->setObjectName(QStringLiteral("practice-controls-panel"));
  panel_->setFrameShape(QFrame::NoFrame);
  panel_->setWidgetResizable(true);
  panel_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  panel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The practice bar is a light panel of its own; the rest lies on the page colour.
  panelInner_ = new QWidget;
  panelInner_->setObjectName(QStringLiteral("practice-controls"));
  {
    auto *items = new QVBoxLayout(panelInner_);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    compareBar_ = new CompareBar(state_, panelInner_);
    followControls_ = new FollowControlsRow(state_, panelInner_);
    bar_ = new PracticeBar(state_, panelInner_);
    slots_ = new PracticeSlotsStrip(state_, panelInner_);
    trainingChip_ = new TrainingChip(state_, panelInner_);
    annotations_ = new AnnotationsButton(state_, panelInner_);
    items->addWidget(compareBar_);
    items->addWidget(followControls_);
    items->addWidget(bar_);
    items->addWidget(divider(panelInner_));
    items->addWidget(slots_);
    items->addLayout(indentedButton(trainingChip_));
    items->addLayout(indentedButton(annotations_));
    items->addWidget(divider(panelInner_));

    auto *advanced = new QWidget;
    advanced->setObjectName(QStringLiteral("practice-advanced-contents"));
    auto *advancedItems = new QVBoxLayout(advanced);
    advancedItems->setContentsMargins(0, 0, 0, 0);
    advancedItems->setSpacing(6);
    angles_ = new AnglesStrip(state_, advanced);
    beats_ = new PracticeBeatsRow(state_, advanced);
    ghostToggle_ = new GhostToggle(state_, advanced);
    beats_->addButton(ghostToggle_);
    ghostOffset_ = new GhostOffsetBar(state_, advanced);
    advancedItems->addWidget(angles_);
    advancedItems->addWidget(beats_);
    advancedItems->addWidget(ghostOffset_);
    auto *steps = new QHBoxLayout;
    steps->setSpacing(8);
    const QColor ink = currentKolvaneTheme().palette.mainText;
    auto *back = new KoActionButton({{}, koGlyphIcon(KoGlyph::SkipBack, 17, ink), QStringLiteral("上一帧"),
                                     [this] { state_->stepFrame(-1); }, false, false},
                                    advanced);
    back->setObjectName(QStringLiteral("practice-frame-back"));
    auto *forward = new KoActionButton({{}, koGlyphIcon(KoGlyph::SkipForward, 17, ink), QStringLiteral("下一帧"),
                                        [this] { state_->stepFrame(1); }, false, false},
                                       advanced);
    forward->setObjectName(QStringLiteral("practice-frame-forward"));
    steps->addWidget(back);
    steps->addWidget(forward);
    steps->addStretch(1);
    advancedItems->addLayout(steps);
    items->addWidget(new AdvancedPanel(advanced, panelInner_));
    items->addStretch(1);
  }
  // The scroll area takes ownership of panelInner_ here. Its layout is filled first, since
  // QScrollArea expects the layout to be in place before setWidget().
  panel_->setWidget(panelInner_);
  panel_->viewport()->setAutoFillBackground(false);
  column->addWidget(panel_);

  // Stands in for the panel in fullscreen: refreshPage() shows one or the other, never both.
  fullscreenRow_ = new LightStrip(content_);
  fullscreenRow_->setObjectName(QStringLiteral("practice-fullscreen-row"));
  {
    auto *rows = new QVBoxLayout(fullscreenRow_);
    rows->setContentsMargins(M.fullscreenRowPaddingH, M.fullscreenRowPaddingV, M.fullscreenRowPaddingH, M.fullscreenRowPaddingV);
    rows->setSpacing(4);
    fullscreenTimeline_ = new PracticeTimeline(state_, true, fullscreenRow_);
    rows->addWidget(fullscreenTimeline_);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    fullscreenPlay_ = new KoActionButton(practicePlayButtonOptions(state_), fullscreenRow_);
    fullscreenPlay_->setObjectName(QStringLiteral("practice-fullscreen-play"));
    auto *exit = new KoActionButton({{}, koGlyphIcon(KoGlyph::FullscreenExit, 17, currentKolvaneTheme().palette.mainText),
                                     QStringLiteral("退出全屏"), [this] { state_->toggleFullscreen(); }, false, false},
                                    fullscreenRow_);
    exit->setObjectName(QStringLiteral("practice-fullscreen-exit"));
    auto *hint = new QLabel(QStringLiteral("空格=播放/暂停 · 双击退出全屏"), fullscreenRow_);
    hint->setFont(currentKolvaneTheme().font(M.hintSize));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(practiceColour(M.hintColour).name()));
    buttons->addWidget(fullscreenPlay_);
    buttons->addWidget(exit);
    buttons->addStretch(1);
    buttons->addWidget(hint);
    rows->addLayout(buttons);
  }
  column->addWidget(fullscreenRow_);
  body_->addWidget(content_);
  follow_ = new FollowPageParts(state_, stage_, followControls_, std::move(cameras), this);

  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refreshPage(); }, "practice page"); });
  connect(state_, &PracticeScreenState::transportRevisionChanged, this,
          [this] { koRunGuarded([this] { refreshTransport(); }, "practice transport"); });
  connect(state_, &PracticeScreenState::mirrorViewChanged, this,
          [this](bool mirrored) { koRunGuarded([this, mirrored] { stage_->setMirrored(mirrored); }, "practice mirror"); });

  new PracticeKeyFilter(state_, this);
  new PracticeInactivityWatch(this, state_);
  buildStageLayers();
  // Signals only report later changes, so the first view is set up by a direct call.
  refreshPage();
}

// Called once from the constructor, after the stage exists, to add the comparison, the ghost and
// the count badge to it.
void PracticeScreen::buildStageLayers() {
  QWidget *compare = stage_->compareSlot();
  auto *compareColumn = new QVBoxLayout(compare);
  compareColumn->setContentsMargins(0, 0, 0, 0);
  compareColumn->setSpacing(0);
  compareColumn->addWidget(new CompareSide(state_, compare));
  // Over the reference wherever it is shown; hidden in compare mode.
  new GhostLayer(state_, stage_, stage_->referenceZoom());
  QWidget *hud = stage_->countHudSlot();
  auto *badge = new CountBadge(state_, hud);
  hud->show();
  connect(state_, &PracticeScreenState::pageChanged, badge,
          [state = state_, badge] { badge->setFullscreen(state->showsFullscreen()); });
}

// The window leaves fullscreen while the page still has its parents to find it by. state_ is a
// child of the page, but QObject would delete it only after the members, dialogs_ among them, are
// gone, so it is deleted here.
PracticeScreen::~PracticeScreen() {
  applyWindowFullscreen(false);
  // The state goes first: it still reaches the dialogs while it winds down.
  delete state_;
  state_ = nullptr;
}

void PracticeScreen::buildHeader() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  // Has no parent until the root layout adopts it, which makes the page background its parent;
  // refreshPage() relies on that.
  header_ = new HeaderBar;
  header_->setObjectName(QStringLiteral("practice-header"));
  header_->setFixedHeight(M.headerHeight);
  auto *row = new QHBoxLayout(header_);
  row->setContentsMargins(M.headerSidePadding, 0, 0, 1);
  row->setSpacing(4);
  back_ = koIconButton(KoIconButtonRole::Bar, KoGlyph::Back, QStringLiteral("返回"), M.headerIcon, QStringLiteral("practice-back"), header_);
  connect(back_, &QToolButton::clicked, this, [this] { requestBack(); });
  row->addWidget(back_);
  title_ = new ElidedTitle(QStringLiteral("练习"), header_);
  title_->setObjectName(QStringLiteral("practice-title"));
  title_->setFont(theme.font(theme.appBarTitle));
  // Ignored with stretch 1 gives the title whatever width is left, however long its text;
  // ElidedTitle cuts it to fit.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(title_, 1);
  if (links_.takeHistory) {
    history_ = koIconButton(KoIconButtonRole::Bar, KoGlyph::History, QStringLiteral("录像历史"), M.headerIcon, QStringLiteral("practice-take-history"), header_);
    connect(history_, &QToolButton::clicked, this, [this] { koRunGuarded([this] { links_.takeHistory(this); }, "take history"); });
    row->addWidget(history_);
  }
  if (links_.usageGuide) {
    guide_ = koIconButton(KoIconButtonRole::Bar, KoGlyph::Help, QStringLiteral("使用说明"), M.headerIcon, QStringLiteral("practice-usage-guide"), header_);
    connect(guide_, &QToolButton::clicked, this, [this] { koRunGuarded([this] { links_.usageGuide(this); }, "usage guide"); });
    row->addWidget(guide_);
  }
  headerTabsSlot_ = new QHBoxLayout;
  headerTabsSlot_->setContentsMargins(0, 0, 0, 0);
  row->addLayout(headerTabsSlot_);
  row->addSpacing(M.headerActionsEndGap);
}

// Runs at each page refresh but rebuilds only when the mode differs from the one shown. The first
// call makes the container as well, so the early return also asks whether there are tabs to keep.
void PracticeScreen::buildModeTabs() {
  const int mode = static_cast<int>(state_->session().mode());
  if (modeTabs_ && mode == shownMode_) return;
  shownMode_ = mode;
  if (!modeTabs_) {
    modeTabs_ = new QWidget;
    modeTabs_->setObjectName(QStringLiteral("practice-mode-tabs"));
    auto *row = new QHBoxLayout(modeTabs_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
  }
  // The tabs carry their selection from construction; three small buttons are made anew.
  auto *row = static_cast<QHBoxLayout *>(modeTabs_->layout());
  // takeAt() hands over the layout item, which is deleted at once; the tab waits for the event
  // loop, since this may run inside that tab's own click.
  while (QLayoutItem *item = row->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const std::pair<QString, PracticeMode> modes[] = {
      {QStringLiteral("单练"), PracticeMode::solo}, {QStringLiteral("并排"), PracticeMode::compare}, {QStringLiteral("跟拍"), PracticeMode::follow}};
  for (const auto &[label, value] : modes) {
    // The mode is copied by an init-capture because a structured binding cannot be captured by
    // name before C++20.
    auto *tab = new KoModeTab(label, static_cast<int>(value) == mode,
                              [this, value = value] { state_->setMode(value); }, modeTabs_);
    tab->setFocusPolicy(Qt::NoFocus);
    row->addWidget(tab);
  }
  modeTabs_->adjustSize();
  placeModeTabs();
}

// Keeps the single set of tabs in the header when the window is at least modeTabsInHeaderMinWidth
// wide, else in the strip below it; at exactly that width the header wins. The tests on the
// current place mean that repeated calls move the tabs only when the side changes.
void PracticeScreen::placeModeTabs() {
  const bool inHeader = window()->width() >= M.modeTabsInHeaderMinWidth;
  if (inHeader) {
    if (modeTabs_->parentWidget() != header_) {
      // The scroll area must let go first, as it owns its widget; takeWidget() returns null when
      // it holds none, as on the first call. setParent() hides the tabs, so show() follows.
      modeStripScroll_->takeWidget();
      modeTabs_->setParent(header_);
      headerTabsSlot_->addWidget(modeTabs_);
      modeTabs_->show();
    }
  } else if (modeStripScroll_->widget() != modeTabs_) {
    headerTabsSlot_->removeWidget(modeTabs_);
    // The scroll area does not resize its widget, so the tabs get their full size before going in.
    modeTabs_->adjustSize();
    modeStripScroll_->setWidget(modeTabs_);
    modeTabs_->show();
  }
  modeStrip_->setVisible(!inHeader && !state_->showsFullscreen());
}

bool PracticeScreen::modeTabsInHeader() const { return modeTabs_ && modeTabs_->parentWidget() == header_; }

// Tabs awaiting deleteLater() are still children of modeTabs_ but no longer in its layout, so the
// layout test leaves them out.
QList<KoModeTab *> PracticeScreen::modeTabs() const {
  QList<KoModeTab *> tabs;
  if (!modeTabs_) return tabs;
  for (KoModeTab *tab : modeTabs_->findChildren<KoModeTab *>(Qt::FindDirectChildrenOnly)) {
    if (modeTabs_->layout()->indexOf(tab) >= 0) tabs.append(tab);
  }
  return tabs;
}

// The order sets the priority: an open error wins over not being ready, and fullscreen counts only
// once the page is ready. refreshPage() compares these names, so they have to change together.
QString PracticeScreen::bodyName() const {
  if (state_->openError()) return QStringLiteral("error");
  if (!state_->ready()) return QStringLiteral("opening");
  if (state_->showsFullscreen()) return QStringLiteral("fullscreen");
  return QStringLiteral("normal");
}

// The share depends on the body's width, and the cast drops the fraction: with a share of 0.5, a
// body 701 pixels high allows 350.
int PracticeScreen::controlsPanelMaxHeight() const {
  const double share = body_->width() >= M.widePanelMinBodyWidth ? M.panelShareWide : M.panelShareNarrow;
  return static_cast<int>(body_->height() * share);
}

void PracticeScreen::placePanelLimit() { panel_->setMaximumHeight(std::max(0, controlsPanelMaxHeight())); }

// Derives the view from the state at each call instead of tracking what changed. Visibility is
// settled before refreshTransport() at the end, which skips the fullscreen row unless it is
// visible.
void PracticeScreen::refreshPage() {
  if (!state_) return;
  title_->setText(state_->pack() ? state_->pack()->title() : QStringLiteral("练习"));
  title_->setToolTip(title_->text());
  title_->update();
  if (history_) history_->setEnabled(!state_->recordingActive());
  buildModeTabs();

  const QString name = bodyName();
  const bool fullscreen = name == QStringLiteral("fullscreen");
  if (name == QStringLiteral("error")) {
    errorPage_->refresh();
    body_->setCurrentWidget(errorPage_);
  } else if (name == QStringLiteral("opening")) {
    body_->setCurrentWidget(openingPage_);
  } else {
    // Normal and fullscreen share content_; only the visibility of its parts differs.
    body_->setCurrentWidget(content_);
  }
  header_->setVisible(!fullscreen);
  // The cast holds because the header sits directly in the background's layout, which made that
  // widget its parent.
  static_cast<PageBackground *>(header_->parentWidget())->black = fullscreen;
  header_->parentWidget()->update();
  stage_->setFullscreen(fullscreen);
  stage_->refreshMode();
  const bool chromeHidden = state_->chromeHidden();
  showChrome_->setVisible(!fullscreen && chromeHidden);
  panel_->setVisible(!fullscreen && !chromeHidden);
  fullscreenRow_->setVisible(fullscreen);
  // buildModeTabs() returns early when the mode is unchanged, so the strip's visibility is settled
  // here for a change of fullscreen.
  placeModeTabs();
  applyWindowFullscreen(fullscreen);
  slots_->refresh();
  refreshTransport();
}

void PracticeScreen::refreshTransport() {
  if (!state_) return;
  bar_->refresh();
  stage_->refreshTransport();
  if (fullscreenRow_->isVisible()) refreshFullscreenRow();
  // The panel is as tall as its content; tell the page's layout only when that changed.
  const int contentHeight = panelInner_->hasHeightForWidth() ? panelInner_->heightForWidth(panel_->viewport()->width())
                                                             : panelInner_->sizeHint().height();
  // updateGeometry() makes the layout ask PanelScroll::sizeHint() again; calling it at each
  // transport change would redo the page's layout for nothing.
  if (contentHeight != shownPanelHeight_) {
    shownPanelHeight_ = contentHeight;
    panel_->updateGeometry();
  }
}

void PracticeScreen::refreshFullscreenRow() {
  fullscreenTimeline_->refresh();
  fullscreenPlay_->setOptions(practicePlayButtonOptions(state_));
}

// Takes the window in or out of fullscreen and hides or shows the nearest window frame's bar with
// it. Returns at once when already there, as refreshPage() calls it each time. A page that is its
// own window is left alone and the flag stays unchanged, so a later call tries again.
void PracticeScreen::applyWindowFullscreen(bool on) {
  if (on == windowFullscreen_) return;
  QWidget *win = window();
  if (!win || win == this) return;
  windowFullscreen_ = on;
  for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
    if (auto *frame = qobject_cast<DesktopWindowFrame *>(w)) {
      frame->bar()->setVisible(!on);
      break;
    }
  }
  if (on) {
    // A maximised window is stored as maximised and returns to that. The fullscreen bit is left
    // out so that restoring this state leaves fullscreen even if the window was in it before.
    windowStateBefore_ = win->windowState() & ~Qt::WindowFullScreen;
    win->setWindowState((win->windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
  } else {
    win->setWindowState(windowStateBefore_);
  }
}

void PracticeScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (!state_) return;
  placeModeTabs();
  placePanelLimit();
}

void PracticeScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Puts the keyboard on the page so that Escape reaches keyPressEvent().
  setFocus();
  placeModeTabs();
  placePanelLimit();
  // A page can be shown more than once; the dynamic property lets only the first show start the
  // state. The timer has the page as context, so it does nothing if the page is gone by then.
  if (!property("bootstrapped").toBool()) {
    setProperty("bootstrapped", true);
    // After the first frame.
    QTimer::singleShot(0, this, [this] { state_->bootstrap(false); });
  }
}

// Shared by the header button, Escape and the mouse's back button. With a dialog open the request
// goes to the dialog and the page stays; once the dialog is gone, the next request reaches the
// state.
void PracticeScreen::requestBack() {
  // A route lies on the window's layer, not on the page: leaving under it would strand it.
  if (KoModalRoute *top = KoModalRoute::topmost(KoOverlayHost::layerFor(this))) {
    top->maybePop();
    return;
  }
  state_->backRequested();
}

// Holding Escape counts once: repeats fall through to the base class, so a key held to close a
// dialog does not also leave the page.
void PracticeScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
    event->accept();
    requestBack();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The mouse's back button acts on press; other buttons keep the default handling.
void PracticeScreen::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::BackButton) {
    event->accept();
    requestBack();
    return;
  }
  QWidget::mousePressEvent(event);
}
