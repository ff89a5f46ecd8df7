/*
 * Builds the practice controls once in the constructor and afterwards rewrites their texts, icons
 * and enabled flags in place through refresh(). A click calls a method on the shared
 * PracticeScreenState, and the new look comes from the next refresh(), which reads that state
 * again. The bar itself keeps no copy of mirror, sound, loop or preparation values, just pointers
 * to its widgets and to the state. The state is not owned here and has to outlive the bar, since
 * the click handlers hold its raw pointer.
 */
#include "features/practice_screen/transport/practice_bar.h"

#include <QActionGroup>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/transport/practice_speed_control.h"
#include "features/practice_screen/support/practice_text.h"
#include "features/practice_screen/transport/practice_timeline.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/ko_style.h"
#include "ui/widgets/ko_flow_layout.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"

namespace {

constexpr const PracticeScreenMetrics &M = kPracticeMetrics;

// The bar asks for its icons on every refresh; each is drawn once.
QIcon glyph(KoGlyph g, const QColor &colour) {
  // The key joins glyph and colour, so a new theme colour adds an entry instead of returning an
  // icon in the old one. Size is left out of the key because each icon here is drawn at
  // M.actionIcon; a second size would have to become part of it. Entries stay until the program
  // ends.
  static QHash<QPair<int, QRgb>, QIcon> drawn;
  const QPair<int, QRgb> key{static_cast<int>(g), colour.rgba()};
  auto it = drawn.constFind(key);
  if (it == drawn.constEnd()) it = drawn.insert(key, koGlyphIcon(g, M.actionIcon, colour));
  return *it;
}

// Zero means no wait. Other values are printed as they come, so 3 gives "开始前：准备 3 秒（非数拍）", and a
// stored value that the menu does not offer still shows its real number.
QString preparationFace(std::int64_t seconds) {
  if (seconds != 0) return QStringLiteral("开始前：准备 ") + QString::number(seconds) + QStringLiteral(" 秒（非数拍）");
  return QStringLiteral("开始前：直接播放");
}

}  // namespace

// Translates the state's play face into button options without touching a widget, so the
// constructor can use it to create the button and refresh() to update it.
KoActionButtonOptions practicePlayButtonOptions(PracticeScreenState *state) {
  const PlayButtonFace face = state->playButton();
  KoActionButtonOptions o;
  o.label = face.label;
  o.primary = true;
  o.selected = face.selected;
  // There is no default branch, so a compiler with switch warnings on can point out a newly added
  // kind; without a case of its own, such a kind would leave the icon empty.
  switch (face.kind) {
    case PlayButtonFace::Kind::cancelPreparation:
      o.icon = glyph(KoGlyph::Close, Qt::white);
      break;
    case PlayButtonFace::Kind::pause:
      o.icon = glyph(KoGlyph::Pause, Qt::white);
      break;
    case PlayButtonFace::Kind::play:
      o.icon = glyph(KoGlyph::Play, Qt::white);
      break;
    case PlayButtonFace::Kind::cancelTransition:
      // The icon follows the playing flag outside the countdown.
      o.icon = glyph(face.selected ? KoGlyph::Pause : KoGlyph::Play, Qt::white);
      break;
  }
  // The tap carries no record of the face that was drawn. togglePlay() decides at the moment of
  // the click, so a face that is one refresh behind cannot trigger an outdated action.
  o.onTap = [state] { state->togglePlay(); };
  return o;
}

PracticeSwitch::PracticeSwitch(QWidget *parent) : QAbstractButton(parent) {
  // Being checkable is what makes clicked(bool) carry the new check state, which the bar's loop
  // handler depends on.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  // A focused QAbstractButton treats Space as a click, and Space is the play/pause key named in
  // the hint line. Without focus the switch cannot take that key.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Draws from isChecked() and isEnabled() alone. At the hinted 46 x 44 the track starts at x 3, y
// 10 and is 40 x 24; the 18-pixel knob sits 3 pixels inside it, at x 6 when off and at 43 - 18 - 3
// = 22 when on.
void PracticeSwitch::paintEvent(QPaintEvent *) {
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track(3, (height() - 24) / 2.0, width() - 6, 24);
  QColor fill = isChecked() ? palette.primary : palette.lines;
  // Dims the track alone; the knob is painted afterwards in opaque white.
  if (!isEnabled()) fill.setAlphaF(0.45);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, 12, 12);
  const qreal d = 18;
  const qreal x = isChecked() ? track.right() - d - 3 : track.left() + 3;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 3, d, d));
}

// Creates each widget that refresh() will touch. The member pointers have no initial values, so
// refresh() must stay the last call, and a new member it uses has to be created before it.
PracticeBar::PracticeBar(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-bar"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(M.panelPaddingH, M.panelPaddingV, M.panelPaddingH, M.panelPaddingV);
  column->setSpacing(M.panelSectionGap);

  timeline_ = new PracticeTimeline(state_, false, this);
  column->addWidget(timeline_);

  auto *transport = new QWidget(this);
  transport->setObjectName(QStringLiteral("practice-transport-row"));
  auto *flow = new KoFlowLayout(transport, M.transportSpacingH, M.transportSpacingV);
  play_ = new KoActionButton(practicePlayButtonOptions(state_), transport);
  play_->setObjectName(QStringLiteral("practice-play"));
  // Starts with empty options, as the sound button does; the refresh() at the end of the
  // constructor gives both their icon, label and tap handler.
  mirror_ = new KoActionButton({}, transport);
  mirror_->setObjectName(QStringLiteral("practice-mirror"));
  // The callback returns the state's task so that the speed control can wait for the change to
  // finish. It captures the state pointer and not the bar, so it does not depend on the bar's
  // members.
  speed_ = new PracticeSpeedControl(
      state_->referenceSpeed(), [state](double speed) { return state->setSpeed(speed); }, state_->speedControlEnabled(),
      transport);
  sound_ = new KoActionButton({}, transport);
  sound_->setObjectName(QStringLiteral("practice-sound"));
  flow->addWidget(play_);
  flow->addWidget(mirror_);
  flow->addWidget(speed_);
  flow->addWidget(sound_);
  column->addWidget(transport);

  auto *loop = new QWidget(this);
  loop->setObjectName(QStringLiteral("practice-loop-row"));
  auto *loopRow = new QHBoxLayout(loop);
  loopRow->setContentsMargins(0, 0, 0, 0);
  loopRow->setSpacing(10);
  auto *repeat = new QLabel(loop);
  repeat->setPixmap(koGlyphIcon(KoGlyph::Repeat, M.loopRowIcon, theme.palette.mutedText).pixmap(M.loopRowIcon, M.loopRowIcon));
  loopRow->addWidget(repeat);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto *title = new QLabel(QStringLiteral("练这一小段"), loop);
  title->setFont(theme.font(M.loopTitleSize, QFont::DemiBold));
  loopRange_ = new QLabel(loop);
  loopRange_->setObjectName(QStringLiteral("practice-loop-range"));
  loopRange_->setFont(theme.font(M.loopRangeSize));
  loopRange_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  texts->addWidget(title);
  texts->addWidget(loopRange_);
  loopRow->addLayout(texts, 1);
  editRange_ = new QPushButton(QStringLiteral("调整片段"), loop);
  editRange_->setObjectName(QStringLiteral("practice-edit-range"));
  editRange_->setProperty("kind", QStringLiteral("text"));
  editRange_->setCursor(Qt::PointingHandCursor);
  editRange_->setFocusPolicy(Qt::NoFocus);
  connect(editRange_, &QPushButton::clicked, this, [this] { state_->editLoopRange(); });
  loopRow->addWidget(editRange_);
  loopSwitch_ = new PracticeSwitch(loop);
  loopSwitch_->setObjectName(QStringLiteral("practice-loop-switch"));
  loopSwitch_->setAccessibleName(QStringLiteral("循环开关"));
  // The state decides what the switch shows; a click only asks.
  connect(loopSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
    // Qt has already flipped the switch when clicked arrives, so this puts it back before asking.
    // Clicking an off switch gives on = true: it returns to off, the state is asked for on, and
    // refresh() shows the outcome. Undoing the flip after the request could overwrite a refresh
    // made during that call. setChecked() does not emit clicked, so the handler does not call
    // itself.
    loopSwitch_->setChecked(!on);
    state_->setLoopSwitch(on);
  });
  loopRow->addWidget(loopSwitch_);
  abMenu_ = new QToolButton(loop);
  abMenu_->setObjectName(QStringLiteral("practice-ab-menu"));
  abMenu_->setToolTip(QStringLiteral("更多片段操作"));
  abMenu_->setIcon(koGlyphIcon(KoGlyph::MoreHorizontal, 20, theme.palette.mutedText));
  abMenu_->setPopupMode(QToolButton::InstantPopup);
  abMenu_->setFocusPolicy(Qt::NoFocus);
  abMenu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  // setMenu() does not take ownership, so the menu is made a child of its button to be deleted
  // along with it.
  auto *menu = new QMenu(abMenu_);
  menu->setObjectName(QStringLiteral("practice-ab-items"));
  // The data strings name the items independently of their visible text.
  menu->addAction(QStringLiteral("把当前位置设为起点 A"), this, [this] { state_->markA(); })->setData(QStringLiteral("a"));
  menu->addAction(QStringLiteral("把当前位置设为终点 B"), this, [this] { state_->markB(); })->setData(QStringLiteral("b"));
  menu->addAction(QStringLiteral("清除起止点"), this, [this] { state_->clearAb(); })->setData(QStringLiteral("clear"));
  abMenu_->setMenu(menu);
  loopRow->addWidget(abMenu_);
  column->addWidget(loop);

  preparation_ = new QPushButton(this);
  preparation_->setObjectName(QStringLiteral("practice-preparation-menu"));
  preparation_->setProperty("kind", QStringLiteral("text"));
  preparation_->setToolTip(QStringLiteral("开始前准备时间"));
  preparation_->setCursor(Qt::PointingHandCursor);
  preparation_->setFocusPolicy(Qt::NoFocus);
  // The arrow after the text instead of the style's indicator under it.
  preparation_->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0px; }"));
  // Right-to-left direction here serves to put the icon after the text; the label itself reads as
  // before.
  preparation_->setLayoutDirection(Qt::RightToLeft);
  preparation_->setIcon(koGlyphIcon(KoGlyph::ChevronDown, 14, theme.palette.primary));
  preparation_->setIconSize(QSize(14, 14));
  preparationMenu_ = new QMenu(preparation_);
  // An action group is exclusive by default, so picking one duration unticks the other.
  auto *choices = new QActionGroup(preparationMenu_);
  for (int seconds : {0, 3, 5}) {
    QAction *item = preparationMenu_->addAction(
        seconds == 0 ? QStringLiteral("直接播放") : QStringLiteral("准备 ") + QString::number(seconds) + QStringLiteral(" 秒"));
    item->setCheckable(true);
    item->setData(seconds);
    choices->addAction(item);
    // triggered comes from a user's choice and not from setChecked(), so the ticks that refresh()
    // sets do not write the duration back to the state.
    connect(item, &QAction::triggered, this, [this, seconds] { state_->choosePreparationSeconds(seconds); });
  }
  preparation_->setMenu(preparationMenu_);
  // A layout mirrors AlignLeft for a right-to-left widget, which this button became for the sake
  // of its arrow. AlignAbsolute keeps it at the left edge.
  column->addWidget(preparation_, 0, Qt::AlignLeft | Qt::AlignAbsolute);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("practice-status-line"));
  status_->setFont(theme.font(M.statusSize, QFont::Medium));
  status_->setWordWrap(true);
  column->addWidget(status_);

  auto *hint = new QLabel(QStringLiteral("空格播放/暂停 · 逐帧见进阶"), this);
  hint->setObjectName(QStringLiteral("practice-hint"));
  hint->setFont(theme.font(M.hintSize));
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(practiceColour(M.hintColour).name()));
  hint->setWordWrap(true);
  column->addWidget(hint);

  // Fills in the texts, icons and enabled flags that were left empty above, so the bar is complete
  // before it is first shown.
  refresh();
}

// Reads everything anew from the state and can be called at any time after construction. It works
// through the rows from top to bottom, and none of its setters is taken for a user's click.
void PracticeBar::refresh() {
  timeline_->refresh();
  play_->setOptions(practicePlayButtonOptions(state_));

  const KolvanePalette &palette = currentKolvaneTheme().palette;
  const bool mirrored = state_->session().mirrored();
  KoActionButtonOptions mirror;
  mirror.icon = glyph(KoGlyph::Mirror, mirrored ? palette.primary : palette.mainText);
  mirror.label = mirrored ? QStringLiteral("镜面开") : QStringLiteral("镜面关");
  mirror.tooltip = mirrored ? QStringLiteral("关闭镜面，恢复导入时的画面") : QStringLiteral("左右翻转画面，像照镜子一样跟练");
  mirror.selected = mirrored;
  mirror.onTap = [state = state_] { state->toggleMirror(); };
  mirror_->setOptions(std::move(mirror));

  // Both setters return early when the value is unchanged, so frequent refreshes do not redraw the
  // speed control for nothing.
  speed_->setSpeed(state_->referenceSpeed());
  speed_->setAcceptsChanges(state_->speedControlEnabled());

  // The sense is reversed compared with mirror: this button is highlighted while the sound is off,
  // so the unusual condition stands out.
  const bool off = state_->soundOff();
  KoActionButtonOptions sound;
  sound.icon = glyph(off ? KoGlyph::VolumeOff : KoGlyph::VolumeUp, off ? palette.primary : palette.mainText);
  sound.label = off ? QStringLiteral("声音关") : QStringLiteral("声音开");
  sound.tooltip = off ? QStringLiteral("打开声音") : QStringLiteral("关闭声音");
  sound.selected = off;
  sound.onTap = [state = state_] { state->toggleSound(); };
  sound_->setOptions(std::move(sound));

  const PracticeSession &session = state_->session();
  // Uses the raw marks and not loopRange(), so the chosen range stays readable while looping is
  // switched off. A single mark is not enough; the prompt stays until both are set.
  loopRange_->setText(session.startMs() && session.endMs()
                          ? practiceTime(*session.startMs()) + QStringLiteral(" — ") + practiceTime(*session.endMs())
                          : QStringLiteral("设置起点与终点"));
  const bool loopControls = state_->loopControlsEnabled();
  editRange_->setEnabled(loopControls);
  loopSwitch_->setEnabled(loopControls);
  // Both the A/B loop and the eight-count loop show as on.
  loopSwitch_->setChecked(session.loopMode() != PracticeLoopMode::none);
  abMenu_->setEnabled(loopControls);

  // Without a pack the value falls back to 0, which reads as direct play and ticks the first menu
  // item.
  const std::int64_t seconds = state_->pack() ? state_->pack()->preparationSeconds() : 0;
  preparation_->setText(preparationFace(seconds));
  for (QAction *item : preparationMenu_->actions()) item->setChecked(item->data().toLongLong() == seconds);

  const std::optional<PracticeStatusLine> line = state_->statusLine();
  // A hidden label takes no room in the layout, so the hint moves up when there is no status. The
  // old text stays in the label but is replaced before it is shown again.
  status_->setVisible(line.has_value());
  if (line) {
    status_->setText(line->text);
    const QColor colour = line->loopOn ? practiceColour(M.statusLoopColour) : QColor::fromRgba(M.statusNeutral);
    koSetStyleSheet(status_, QStringLiteral("color: %1;").arg(colour.name()));
  }
}

void PracticeBar::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), practiceColour(M.panelBackground));
  // Painted after the background, which would otherwise cover this one-pixel line.
  p.fillRect(QRect(0, 0, width(), 1), practiceColour(M.panelTopBorder));
}
