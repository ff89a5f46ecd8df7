/*
 * Shows the live count in three places: a strip of clickable cells, a badge and a row of beat
 * buttons that contains the strip. The row reads the screen state and packs it with callbacks into
 * one inputs struct. The strip draws from that struct alone and sends clicks back through its
 * callbacks, while the badge reads the state directly. Count changes refresh just the badge and
 * the strip; page and transport changes refresh the whole row.
 */
#include "features/practice_screen/beats/eight_count_strip.h"

#include "features/practice_screen/practice_screen.h"
#include "ui/widgets/ko_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/rounding.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_text.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_flow_layout.h"
#include "ui/widgets/ko_guard.h"

namespace {

constexpr const PracticeScreenMetrics &M = kPracticeMetrics;
const QColor kAmber = QColor::fromRgba(M.eightCountAmber);

// A chip that isn't enabled only gets a paler text colour; the button itself still takes clicks,
// and the click handlers check for a missing callback. The hairline colour is written with its
// alpha, which the plain colour name would drop.
QString chipStyle(bool selected, bool enabled) {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  const QColor fg = !enabled ? p.lines : (selected ? p.onSecondary : p.mainText);
  const QColor bg = selected ? p.secondary : p.surface;
  return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 2px 10px; }")
      .arg(bg.name(), fg.name(), p.hairline.name(QColor::HexArgb));
}

}  // namespace

// Without a current beat this is a usage hint that depends on whether halves are shown. A half
// count is named only while halves are shown: beat 3 with the half flag reads "当前：3 的 an", but
// with halves hidden it reads "当前：第 3 拍".
QString eightCountStatusText(const EightCountStripInputs &in) {
  if (!in.currentBeat) {
    return in.showHalfCounts ? QStringLiteral("设 BPM + 数拍的「1」；点格跳拍；先听重拍再开 an")
                             : QStringLiteral("只显示 1–8 重拍（好卡点）。需要半拍再开「an」");
  }
  if (in.showHalfCounts && in.currentIsHalf) {
    return QStringLiteral("当前：") + QString::number(*in.currentBeat) + QStringLiteral(" 的 an");
  }
  return QStringLiteral("当前：第 ") + QString::number(*in.currentBeat) + QStringLiteral(" 拍");
}

// Follows the same rule for halves as the status text, so a screen reader hears no half count that
// the cells don't show.
QString eightCountAccessibleName(const EightCountStripInputs &in) {
  if (!in.currentBeat) return QStringLiteral("八拍数拍条");
  QString name = QStringLiteral("当前第 ") + QString::number(*in.currentBeat) + QStringLiteral(" 拍");
  if (in.currentIsHalf && in.showHalfCounts) name += QStringLiteral(" an");
  return name;
}

// ---------------------------------------------------------------- strip

EightCountStrip::EightCountStrip(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("eight-count-strip"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(6);
  auto *header = new QHBoxLayout;
  title_ = new QLabel(this);
  title_->setFont(theme.font(13, QFont::DemiBold));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("eight-count-status"));
  status_->setFont(theme.font(theme.bodySmall));
  status_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  status_->setMinimumWidth(40);
  // The ignored size hint keeps a long status from widening the strip; the label takes the space
  // left over and the text is cut to fit it.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  halfChip_ = koButton(KoButtonRole::BarChip, QStringLiteral("an"), QStringLiteral("eight-count-half"), this);
  previous_ = koButton(KoButtonRole::BarChip, QStringLiteral("上8"), QStringLiteral("eight-count-previous"), this);
  previous_->setToolTip(QStringLiteral("上一个 8 拍（,）"));
  next_ = koButton(KoButtonRole::BarChip, QStringLiteral("下8"), QStringLiteral("eight-count-next"), this);
  next_->setToolTip(QStringLiteral("下一个 8 拍（.）"));
  // The handlers look up the callback at click time, so new inputs can replace it without
  // connecting again. An empty callback makes the click do nothing.
  connect(halfChip_, &QPushButton::clicked, this, [this] {
    if (inputs_.onToggleHalfCounts) koRunGuarded(inputs_.onToggleHalfCounts, "half counts");
  });
  connect(previous_, &QPushButton::clicked, this, [this] {
    if (inputs_.onPreviousEight) koRunGuarded(inputs_.onPreviousEight, "previous eight");
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    if (inputs_.onNextEight) koRunGuarded(inputs_.onNextEight, "next eight");
  });
  header->addWidget(title_);
  header->addWidget(status_, 1);
  header->addWidget(halfChip_);
  header->addWidget(previous_);
  header->addWidget(next_);
  column->addLayout(header);
  cells_ = new QHBoxLayout;
  cells_->setSpacing(4);
  column->addLayout(cells_);
  hint_ = new QLabel(QStringLiteral("点格需先有 BPM + 数拍的「1」"), this);
  hint_->setFont(theme.font(11));
  hint_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  column->addWidget(hint_);
  // Empty inputs give the labels and chips their first texts and styles before the owner sends
  // real ones.
  setInputs({});
}

// The inputs are stored first because the helpers below read the member, not the argument. Cells
// are rebuilt before they are restyled, since restyling walks the new cell lists.
void EightCountStrip::setInputs(EightCountStripInputs inputs) {
  inputs_ = std::move(inputs);
  title_->setText(inputs_.counting ? QStringLiteral("数拍中") : QStringLiteral("数拍"));
  elideStatus();
  halfChip_->setText(inputs_.showHalfCounts ? QStringLiteral("an开") : QStringLiteral("an"));
  halfChip_->setToolTip(inputs_.showHalfCounts ? QStringLiteral("隐藏 an，只留重拍") : QStringLiteral("显示 an 弱拍（进阶）"));
  koSetStyleSheet(halfChip_, chipStyle(inputs_.showHalfCounts, true));
  // One callback is enough to show both buttons, so the pair stays together; the one without a
  // callback is drawn pale.
  const bool nav = inputs_.onPreviousEight || inputs_.onNextEight;
  previous_->setVisible(nav);
  next_->setVisible(nav);
  koSetStyleSheet(previous_, chipStyle(false, bool(inputs_.onPreviousEight)));
  koSetStyleSheet(next_, chipStyle(false, bool(inputs_.onNextEight)));
  hint_->setVisible(!inputs_.canJump);
  setAccessibleName(eightCountAccessibleName(inputs_));
  // Cells are recreated only when the half setting differs from the one they were built with. An
  // ordinary count change just restyles the existing buttons.
  if (builtWithHalves_ != inputs_.showHalfCounts) rebuildCells();
  restyleCells();
  update();
}

void EightCountStrip::elideStatus() {
  const QString status = eightCountStatusText(inputs_);
  // The floor of 40 matches the label's minimum width, so a label not yet laid out still gets a
  // usable text. The tooltip holds the full status whatever was cut.
  status_->setText(QFontMetrics(status_->font()).elidedText(status, Qt::ElideRight, std::max(40, status_->width())));
  status_->setToolTip(status);
}

void EightCountStrip::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The text is cut again from the full status, not from the shortened label, so it grows back
  // when the strip gets wider.
  elideStatus();
}

void EightCountStrip::rebuildCells() {
  // Deleting a widget also takes it out of its layout, so the cell row is empty before the new
  // buttons go in. The lists are cleared next because they would otherwise hold dangling pointers.
  for (QPushButton *b : beatCells_) delete b;
  for (QPushButton *b : halfCells_) delete b;
  beatCells_.clear();
  halfCells_.clear();
  builtWithHalves_ = inputs_.showHalfCounts;
  for (int beat = 1; beat <= 8; ++beat) {
    auto *cell = koButton(KoButtonRole::BarChip, QString::number(beat), QStringLiteral("eight-count-beat-%1").arg(beat), this);
    cell->setFixedHeight(M.eightCountCellHeight);
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The beat is captured by value, so each cell keeps its own number after the loop moves on.
    connect(cell, &QPushButton::clicked, this, [this, beat] {
      if (inputs_.onBeatTap) koRunGuarded([&] { inputs_.onBeatTap(beat, false); }, "beat cell");
    });
    // With halves shown, beats and halves share the width 5 to 3. In a row 700 pixels wide, the 15
    // gaps of 4 take 60 and leave 640 for eight pairs of 80: 50 for the beat and 30 for its half.
    // The ignored width policy lets these shares decide instead of the button texts.
    cells_->addWidget(cell, inputs_.showHalfCounts ? 5 : 1);
    beatCells_.append(cell);
    if (!inputs_.showHalfCounts) continue;
    auto *half = koButton(KoButtonRole::BarChip, QStringLiteral("an"), QStringLiteral("eight-count-and-%1").arg(beat), this);
    half->setFixedHeight(M.eightCountCellHeight);
    half->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(half, &QPushButton::clicked, this, [this, beat] {
      if (inputs_.onBeatTap) koRunGuarded([&] { inputs_.onBeatTap(beat, true); }, "half cell");
    });
    cells_->addWidget(half, 3);
    halfCells_.append(half);
  }
}

// Index i stands for count i + 1, and at most one cell is lit. For beat 3 with the half flag, the
// half cell at index 2 lights and its beat cell doesn't; with halves hidden there are no half
// cells, so beat 3 lights instead. An empty current beat equals no number, so nothing lights.
void EightCountStrip::restyleCells() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto style = [&](QPushButton *cell, bool on, bool half) {
    const QColor bg = on ? theme.palette.secondary : theme.palette.pageBackground;
    const QColor fg = on ? QColor(Qt::white) : (half ? theme.palette.mutedText : theme.palette.mainText);
    cell->setFont(theme.font(on ? 17 : (half ? 11 : 15), on ? QFont::Bold : QFont::Medium));
    koSetStyleSheet(cell, QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; }")
                            .arg(bg.name(), fg.name()));
    cell->setProperty("highlighted", on);
  };
  for (int i = 0; i < beatCells_.size(); ++i) {
    const bool on = inputs_.currentBeat == i + 1 && !(inputs_.showHalfCounts && inputs_.currentIsHalf);
    style(beatCells_[i], on, false);
  }
  for (int i = 0; i < halfCells_.size(); ++i) {
    style(halfCells_[i], inputs_.currentBeat == i + 1 && inputs_.currentIsHalf, true);
  }
}

void EightCountStrip::paintEvent(QPaintEvent *) {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int border = inputs_.counting ? 2 : 1;
  painter.setPen(QPen(inputs_.counting ? p.secondary : p.hairline, border));
  painter.setBrush(p.surface);
  // A pen is drawn centred on its path, so the rectangle is inset by half the border: 1 pixel
  // while counting, 0.5 otherwise. Without this the outer half of the line would be clipped at the
  // widget's edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(border / 2.0, border / 2.0, -border / 2.0, -border / 2.0), 10, 10);
}

// ---------------------------------------------------------------- badge

CountBadge::CountBadge(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-count-badge"));
  // Clicks pass through the badge to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(state_, &PracticeScreenState::countRevisionChanged, this, [this] { refresh(); });
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { refresh(); });
  refresh();
}

void CountBadge::setFullscreen(bool fullscreen) {
  // Fullscreen changes both the fixed size and the fonts, so the refresh must follow the new flag.
  fullscreen_ = fullscreen;
  refresh();
}

// Gives as text what the paint code draws, such as "3 an", and is empty without a count. A change
// to the half rule here has to be made in the paint code too.
QString CountBadge::shownText() const {
  const std::optional<int> count = state_->liveCount();
  if (!count) return {};
  const bool half = state_->showHalfCounts() && state_->liveCountHalf();
  return QString::number(*count) + (half ? QStringLiteral(" an") : QString());
}

void CountBadge::refresh() {
  const bool visible = state_->liveCount().has_value();
  setVisible(visible);
  // A hidden badge keeps its old size and place; they are set again as soon as a count returns.
  if (!visible) return;
  const int big = fullscreen_ ? 36 : 26;
  // The height is the large font size plus 24: 60 in fullscreen and 50 otherwise.
  setFixedSize(fullscreen_ ? 120 : 92, big + 24);
  move(10, 10);
  // Raised on each refresh so that sibling widgets stacked later don't cover the badge.
  raise();
  update();
}

void CountBadge::paintEvent(QPaintEvent *) {
  // The count is read again at paint time, because nothing is cached in the badge and a paint may
  // come after the count has gone.
  const std::optional<int> count = state_->liveCount();
  if (!count) return;
  const KolvaneTheme &theme = currentKolvaneTheme();
  const bool half = state_->showHalfCounts() && state_->liveCountHalf();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor border = kAmber;
  if (half) border.setAlphaF(0.5);
  p.setPen(QPen(border, 1.5));
  p.setBrush(QColor(0, 0, 0, 0xB0));
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
  if (!half) {
    p.setFont(theme.font(fullscreen_ ? 36 : 26, QFont::Bold));
    p.setPen(kAmber);
    p.drawText(rect(), Qt::AlignCenter, QString::number(*count));
    return;
  }
  const QFont small = theme.font(fullscreen_ ? 18 : 14, QFont::Medium);
  const QFont large = theme.font(fullscreen_ ? 22 : 16, QFont::Bold);
  const QString number = QString::number(*count) + QStringLiteral(" ");
  const int w1 = QFontMetrics(small).horizontalAdvance(number);
  const int w2 = QFontMetrics(large).horizontalAdvance(QStringLiteral("an"));
  // Centres the number and "an" as one group, since they use different fonts and can't be drawn in
  // one call. With a width of 92 and parts of 14 and 22, x is 28, "an" starts at 42 and ends at
  // 64, leaving 28 on the right.
  const int x = (width() - w1 - w2) / 2;
  p.setFont(small);
  p.setPen(QColor(0xB0, 0xB0, 0xB0));
  p.drawText(QRect(x, 0, w1, height()), Qt::AlignVCenter | Qt::AlignLeft, number);
  p.setFont(large);
  p.setPen(kAmber);
  // The 2 extra pixels leave room for bold glyphs that reach slightly past their measured width.
  p.drawText(QRect(x + w1, 0, w2 + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("an"));
}

// ---------------------------------------------------------------- beats row

PracticeBeatsRow::PracticeBeatsRow(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-beats-row"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(16, 4, 16, 4);
  column->setSpacing(6);
  auto *flowHost = new QWidget(this);
  auto *flow = buttons_ = new KoFlowLayout(flowHost, 8, 6);
  tempo_ = new QLabel(flowHost);
  tempo_->setObjectName(QStringLiteral("beats-tempo"));
  tempo_->setFont(theme.font(14, QFont::DemiBold));
  flow->addWidget(tempo_);
  // The action and name are copied into the connection because this helper's arguments are gone by
  // the time of a click. The name serves both as object name and as the label for the guarded run.
  // Buttons take no focus, so a click leaves the keyboard with the widget that had it.
  auto button = [&](const QString &name, std::function<void()> action) {
    auto *b = new QPushButton(flowHost);
    b->setObjectName(name);
    b->setProperty("kind", QStringLiteral("text"));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [action, name] { koRunGuarded(action, qPrintable(name)); });
    flow->addWidget(b);
    return b;
  };
  analyze_ = button(QStringLiteral("beats-analyze"), [this] { state_->analyzeBeatsFromVideo(false); });
  analyze_->setText(QStringLiteral("分析视频节拍"));
  bpm_ = button(QStringLiteral("beats-bpm"), [this] { state_->editBpm(); });
  import_ = button(QStringLiteral("beats-import"), [this] { state_->importBeatsJson(); });
  count1_ = button(QStringLiteral("beats-count1"), [this] { state_->setCount1Here(); });
  loop_ = button(QStringLiteral("beats-eight-loop"), [this] { state_->onEightCountTap(); });
  column->addWidget(flowHost);
  auto *hint = new QLabel(QStringLiteral("对准数拍的「1」后，可开启拍声跟练；第一拍重音，其余轻音。"), this);
  hint->setFont(theme.font(theme.bodySmall));
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  column->addWidget(hint);
  strip_ = new EightCountStrip(this);
  column->addWidget(strip_);
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { refresh(); });
  connect(state_, &PracticeScreenState::transportRevisionChanged, this, [this] { refresh(); });
  // A count change takes the short path to the strip, leaving the tempo and button texts alone.
  connect(state_, &PracticeScreenState::countRevisionChanged, this, [this] { refreshStrip(); });
  refresh();
}

// The button moves to the flow's host widget, which then owns it, and goes after those already
// added.
void PracticeBeatsRow::addButton(QPushButton *button) {
  button->setParent(buttons_->parentWidget());
  buttons_->addWidget(button);
}

void PracticeBeatsRow::refresh() {
  const std::optional<DancePack> &pack = state_->pack();
  setVisible(pack.has_value());
  // Without a pack the row is hidden and the texts below are left as they were, since there are no
  // beats to read.
  if (!pack) return;
  const PackBeats &beats = pack->beats();
  // Empty both when no tempo is set and when it can't be rounded; either way the label shows a
  // dash. The button text below tests the stored tempo instead, so it depends only on whether one
  // is set.
  const std::optional<std::int64_t> bpm = beats.bpm() ? roundToInt64(*beats.bpm()) : std::nullopt;
  tempo_->setText(bpm ? QStringLiteral("BPM ") + QString::number(*bpm) : QStringLiteral("BPM —"));
  bpm_->setText(beats.bpm() ? QStringLiteral("改 BPM / 点拍") : QStringLiteral("设 BPM / 点拍"));
  import_->setText(beats.method() ? QStringLiteral("重导节拍") : QStringLiteral("导入节拍JSON"));
  const QString accent = currentKolvaneTheme().palette.secondary.name();
  if (beats.count1Ms()) {
    count1_->setText(QStringLiteral("「1」 ") + practiceTime(*beats.count1Ms()));
    koSetStyleSheet(count1_, QStringLiteral("color: %1;").arg(accent));
  } else {
    count1_->setText(QStringLiteral("定「1」"));
    // An empty sheet removes the accent left from an earlier count 1, so the button falls back to
    // the inherited style.
    koSetStyleSheet(count1_, QString());
  }
  const bool on = state_->eightCountLoop();
  // A running loop takes precedence over readiness. When it is off, the trailing dots mark beats
  // that aren't ready; the button stays clickable in all three cases.
  loop_->setText(on ? QStringLiteral("8拍循环中") : (state_->beatsReady() ? QStringLiteral("8拍循环") : QStringLiteral("8拍循环…")));
  koSetStyleSheet(loop_, on ? QStringLiteral("color: %1;").arg(accent) : QString());
  refreshStrip();
}

// Builds the inputs afresh each time, so no callback from an earlier state can linger in the
// strip.
void PracticeBeatsRow::refreshStrip() {
  EightCountStripInputs in;
  in.currentBeat = state_->liveCount();
  in.currentIsHalf = state_->liveCountHalf();
  in.counting = state_->eightCountLoop();
  in.showHalfCounts = state_->showHalfCounts();
  in.canJump = state_->beatsReady();
  // Set even when jumping isn't possible, so cell clicks still reach the state, which decides what
  // to do with them.
  in.onBeatTap = [this](int beat, bool half) { state_->seekToCount(beat, half); };
  // Leaving both callbacks empty is what hides the two step buttons in the strip.
  if (in.canJump) {
    in.onPreviousEight = [this] { state_->stepEight(-1); };
    in.onNextEight = [this] { state_->stepEight(1); };
  }
  in.onToggleHalfCounts = [this] { state_->toggleHalfCounts(); };
  strip_->setInputs(std::move(in));
}
