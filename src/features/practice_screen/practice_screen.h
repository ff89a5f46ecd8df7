#pragma once
// The practice page: draws one PracticeScreenState and forwards input to it. The page
// makes every feature's widget itself and lays it out; each widget follows the state's
// signals on its own. The state's four revision signals and pageChanged decide which
// piece of the page's own chrome is refreshed; the stage's video views are made once per
// player and only reparented or re-mirrored.
#include <chrono>
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "ui/theme/kolvane_theme.h"

// Every size, margin, colour role and duration of the practice screen, by name.
struct PracticeScreenMetrics {
  using Role = QColor KolvanePalette::*;

  // Breakpoints (logical pixels of the window and of the body).
  int modeTabsInHeaderMinWidth = 700;
  int widePanelMinBodyWidth = 1100;
  double panelShareWide = 0.44;
  double panelShareNarrow = 0.48;

  // Header.
  int headerHeight = 60;
  int headerSidePadding = 4;
  int headerActionsEndGap = 8;
  int headerTitleSize = 17;
  int modeStripHeight = 56;
  int headerIcon = 20;

  // Stage frame.
  int stageMarginH = 12;
  int stageMarginBottom = 8;
  int stageRadius = 12;
  int stageBorder = 1;
  QRgb stageBackground = 0xFF0B0C0F;
  QRgb stageBorderColour = 0xFFB9BFC8;
  QRgb fullscreenBackground = 0xFF000000;
  QRgb compareDivider = 0xFFB9BFC8;

  // Stage layers.
  int countdownNumberSize = 48;
  int countdownLabelSize = 18;
  int countdownRadius = 20;
  int countdownPadding = 24;
  QRgb countdownBox = 0xD90B0C0F;
  int overlayInset = 12;
  int preparationRadius = 12;
  QRgb preparationBox = 0xCC0B0C0F;
  int fullscreenToggleInset = 8;
  QRgb fullscreenToggleBox = 0x8C000000;
  QRgb onStage = 0xFFFFFFFF;
  int fullscreenToggleIcon = 16;

  // Controls panel and practice bar.
  int panelPaddingH = 16;
  int panelPaddingV = 10;
  int panelSectionGap = 8;
  int transportSpacingH = 8;
  int transportSpacingV = 6;
  Role panelBackground = &KolvanePalette::surface;
  Role panelTopBorder = &KolvanePalette::hairline;
  int hintSize = 12;
  Role hintColour = &KolvanePalette::mutedText;
  int statusSize = 11;
  Role statusLoopColour = &KolvanePalette::secondary;
  QRgb statusNeutral = 0xFF6B7480;
  int loopRowIcon = 20;
  int loopTitleSize = 14;
  int loopRangeSize = 12;

  // Timeline and loop scrubber.
  int timeLabelSize = 12;
  int timeLabelWidth = 46;
  int markWidth = 2;
  double markOpacity = 0.9;
  int markVerticalInset = 10;
  Role markColour = &KolvanePalette::secondary;
  int sliderHeight = 36;
  int sliderHandle = 20;
  int loopGap = 6;
  int loopGapCompact = 4;
  int loopLabelWidth = 44;
  int loopTrack = 4;
  Role loopActive = &KolvanePalette::secondary;

  // Sections strip.
  int stripLabelSize = 14;
  int chipSpacing = 8;
  std::chrono::milliseconds longPress{500};

  // Error page.
  int errorMaxWidth = 480;
  int errorIcon = 48;
  int errorTitleSize = 20;

  // Fullscreen control row.
  int fullscreenRowPaddingH = 16;
  int fullscreenRowPaddingV = 8;

  // Bar buttons, dialogs and panels.
  int actionIcon = 17;
  int dialogMaxWidth = kKolvaneMetrics.dialogMaxWidth;
  int slotDialogContentWidth = 360;
  int rangeFieldGap = 6;
  int rangeBlockGap = 14;
  std::chrono::milliseconds noticeDuration{4000};

  // Speed control.
  int speedValueMinWidth = 76;
  int speedValueMinHeight = 44;
  int speedStepIcon = 18;
  int speedSpinner = 18;
  int speedDividerHeight = 22;
  int speedBoxRadius = 12;
  Role speedBox = &KolvanePalette::raised;
  int speedDialogValueSize = 34;

  // Feature widgets: eight-count strip, comparison, follow recording, training, angles.
  int eightCountCellHeight = 38;
  QRgb eightCountAmber = 0xFFF5B73B;
  int anglesStripHeight = 34;
  QRgb ghostGround = 0x40FF9A3C;  // the faint orange ground under the ghost
  // While the ghost plays but nobody sees it (compare mode), its frames are converted this
  // small: the conversion costs by its pixels, and a full-size one would be thrown away.
  QSize unseenGhostBox{64, 64};
  QRgb recordRed = 0xFFD32F2F;
  int selfieShellBorder = 2;
  int selfieRadius = 10;
  int trainingRowNameWidth = 88;  // the progress matrix's first column
  int zoomResetInset = 8;
};
inline constexpr PracticeScreenMetrics kPracticeMetrics{};

// A colour of the theme's palette by role.
inline QColor practiceColour(PracticeScreenMetrics::Role role) { return currentKolvaneTheme().palette.*role; }

class AnglesStrip;
class AnnotationsButton;
class CompareBar;
class FollowControlsRow;
class FollowPageParts;
class GhostOffsetBar;
class GhostToggle;
class PracticeBeatsRow;
class PracticeScreenState;
class TrainingChip;
struct PracticeScreenDependencies;
class PracticeDialogs;
class PracticeStage;
class PracticeBar;
class PracticeSlotsStrip;
class PracticeErrorPage;
class PracticeTimeline;
class KoModeTab;
class KoActionButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

// Pages and panels of other screens that the practice page opens; an empty one
// leaves its button out.
struct PracticeScreenLinks {
  std::function<void(QWidget *context)> usageGuide;
  std::function<void(QWidget *context)> takeHistory;
};

class PracticeScreen : public QWidget {
  Q_OBJECT
 public:
  // `dependencies.prompts`, `pop` and `isEditingText` are filled in here when empty.
  PracticeScreen(QString packId, bool resume, PracticeScreenDependencies dependencies, PracticeScreenLinks links = {},
                 QWidget *parent = nullptr);
  ~PracticeScreen() override;

  PracticeScreenState *state() const { return state_; }

  // What the page shows now: "error", "opening", "fullscreen" or "normal".
  QString bodyName() const;
  // The mode tabs stand in the header (else in the strip under it).
  bool modeTabsInHeader() const;
  // The largest height the controls panel may take.
  int controlsPanelMaxHeight() const;
  QWidget *header() const { return header_; }
  QWidget *modeStrip() const { return modeStrip_; }
  QLabel *titleLabel() const { return title_; }
  QScrollArea *controlsPanel() const { return panel_; }
  QPushButton *showChromeButton() const { return showChrome_; }
  PracticeStage *stage() const { return stage_; }
  PracticeBar *practiceBar() const { return bar_; }
  PracticeSlotsStrip *slotsStrip() const { return slots_; }
  PracticeErrorPage *errorPage() const { return errorPage_; }
  QWidget *fullscreenRow() const { return fullscreenRow_; }
  QList<KoModeTab *> modeTabs() const;
  FollowPageParts *followParts() const { return follow_; }

 protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

 private:
  // Escape, the mouse's back button and the header's arrow: the topmost open panel or
  // dialog takes it (and may refuse); with none open, the state's back request.
  void requestBack();
  void buildHeader();
  void buildModeTabs();
  void placeModeTabs();
  void refreshPage();
  void refreshTransport();
  void refreshFullscreenRow();
  void applyWindowFullscreen(bool on);
  void placePanelLimit();
  // The comparison's right half, the ghost over the reference and the count badge.
  void buildStageLayers();

  PracticeScreenLinks links_;
  std::unique_ptr<PracticeDialogs> dialogs_;
  PracticeScreenState *state_ = nullptr;
  FollowPageParts *follow_ = nullptr;

  QWidget *header_ = nullptr;
  QToolButton *back_ = nullptr;
  QLabel *title_ = nullptr;
  QToolButton *history_ = nullptr;
  QToolButton *guide_ = nullptr;
  QWidget *modeTabs_ = nullptr;
  QHBoxLayout *headerTabsSlot_ = nullptr;
  QWidget *modeStrip_ = nullptr;
  QScrollArea *modeStripScroll_ = nullptr;
  int shownMode_ = -1;

  QStackedWidget *body_ = nullptr;
  PracticeErrorPage *errorPage_ = nullptr;
  QWidget *openingPage_ = nullptr;
  QWidget *content_ = nullptr;
  PracticeStage *stage_ = nullptr;
  QPushButton *showChrome_ = nullptr;
  QScrollArea *panel_ = nullptr;
  QWidget *panelInner_ = nullptr;
  CompareBar *compareBar_ = nullptr;
  FollowControlsRow *followControls_ = nullptr;
  PracticeBar *bar_ = nullptr;
  PracticeSlotsStrip *slots_ = nullptr;
  TrainingChip *trainingChip_ = nullptr;
  AnnotationsButton *annotations_ = nullptr;
  AnglesStrip *angles_ = nullptr;
  PracticeBeatsRow *beats_ = nullptr;
  GhostToggle *ghostToggle_ = nullptr;
  GhostOffsetBar *ghostOffset_ = nullptr;
  QWidget *fullscreenRow_ = nullptr;
  PracticeTimeline *fullscreenTimeline_ = nullptr;
  KoActionButton *fullscreenPlay_ = nullptr;

  int shownPanelHeight_ = -1;
  bool windowFullscreen_ = false;
  Qt::WindowStates windowStateBefore_;
};
