/*
 * Shows the saved practice sections as a row of chips and turns taps, holds and menu choices into
 * operations of the practice screen state. The strip changes no section itself: it reads the pack,
 * the current section and the hint flag from the state, and refresh() brings the widgets in line
 * with them. A chip separates a tap from a hold with its own timer, so one press gives either a
 * click or a long press. The strip connects refresh() to no signal, so its owner has to call it
 * after the state changed.
 */
#include "features/practice_screen/sections/practice_slots_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_text.h"
#include "features/practice_screen/training/progress_marks_button.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"

namespace {

constexpr const PracticeScreenMetrics &M = kPracticeMetrics;

// The text also goes into the keys that refresh() compares, so a changed name or speed makes it
// build the chips anew.
QString chipLabel(const PracticeSlot &slot) {
  if (slot.speed()) return slot.name() + QLatin1Char(' ') + practiceSpeed(*slot.speed());
  return slot.name();
}

}  // namespace

SlotChip::SlotChip(QString label, bool selected, QWidget *parent) : QPushButton(label, parent) {
  setObjectName(QStringLiteral("practice-slot-chip"));
  setProperty("kind", QStringLiteral("chip"));
  setCheckable(true);
  setChecked(selected);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  // One hold gives one long press, however long the button stays down.
  hold_.setSingleShot(true);
  hold_.setInterval(M.longPress);
  connect(&hold_, &QTimer::timeout, this, [this] {
    // Set before the signal goes out, so that the release ending this hold is swallowed by
    // mouseReleaseEvent() instead of becoming a click.
    held_ = true;
    setDown(false);
    koRunGuarded([this] { emit longPressed(); }, "section long press");
  });
}

// The right button acts as a long press at once. It returns before the timer starts and before
// QPushButton sees the press, so no click can follow.
void SlotChip::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    koRunGuarded([this] { emit longPressed(); }, "section long press");
    return;
  }
  // Clears what an earlier hold may have left when its release never reached the chip; otherwise
  // the next tap would be swallowed.
  held_ = false;
  if (event->button() == Qt::LeftButton) hold_.start();
  QPushButton::mousePressEvent(event);
}

void SlotChip::mouseReleaseEvent(QMouseEvent *event) {
  // Stopped before anything else: a release within M.longPress must not be followed by a long
  // press after the click.
  hold_.stop();
  if (held_) {
    // The long press already acted; this release is no tap.
    held_ = false;
    // QPushButton keeps tracking the mouse after the hold and can sink the button again on a move.
    // Its release handler is skipped here, so the chip is raised by hand.
    setDown(false);
    event->accept();
    return;
  }
  QPushButton::mouseReleaseEvent(event);
}

PracticeSlotsStrip::PracticeSlotsStrip(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-slots-strip"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(M.panelPaddingH, M.panelPaddingV, M.panelPaddingH, M.panelPaddingV);
  column->setSpacing(6);

  auto *header = new QHBoxLayout;
  header->setSpacing(8);
  auto *label = new QLabel(QStringLiteral("练习段"), this);
  label->setFont(theme.font(M.stripLabelSize, QFont::DemiBold));
  header->addWidget(label);
  marks_ = new ProgressMarksButton(state_, this);
  header->addWidget(marks_);
  header->addStretch(1);
  manage_ = new QToolButton(this);
  manage_->setObjectName(QStringLiteral("practice-slot-manage"));
  manage_->setToolTip(QStringLiteral("管理当前练习段"));
  manage_->setIcon(koGlyphIcon(KoGlyph::MoreHorizontal, 20, theme.palette.mutedText));
  manage_->setPopupMode(QToolButton::InstantPopup);
  manage_->setFocusPolicy(Qt::NoFocus);
  manage_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  auto *menu = new QMenu(manage_);
  menu->setObjectName(QStringLiteral("practice-slot-manage-items"));
  // Asked when a menu entry is triggered, not when the menu is built, so the entries act on the
  // section that is current then and do nothing without one.
  auto current = [this]() { return state_->currentSlot(); };
  menu->addAction(QStringLiteral("重命名"), this, [this, current] {
        if (auto slot = current()) state_->quickRenameSlot(*slot);
      })->setData(QStringLiteral("rename"));
  menu->addAction(QStringLiteral("编辑"), this, [this, current] {
        if (auto slot = current()) state_->editSlot(*slot);
      })->setData(QStringLiteral("edit"));
  QAction *remove = menu->addAction(QStringLiteral("删除"), this, [this, current] {
    if (auto slot = current()) state_->deleteSlot(*slot);
  });
  remove->setData(QStringLiteral("delete"));
  remove->setIcon(koGlyphIcon(KoGlyph::Delete, 16, theme.palette.error));
  manage_->setMenu(menu);
  header->addWidget(manage_);
  column->addLayout(header);

  hint_ = new QWidget(this);
  hint_->setObjectName(QStringLiteral("practice-slot-hint"));
  auto *hintRow = new QHBoxLayout(hint_);
  hintRow->setContentsMargins(0, 0, 0, 0);
  auto *hintText = new QLabel(QStringLiteral("标记 A/B 后保存；点段名恢复进度与速度。"), hint_);
  hintText->setFont(theme.font(theme.bodySmall));
  hintText->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  hintText->setWordWrap(true);
  auto *close = new QToolButton(hint_);
  close->setObjectName(QStringLiteral("practice-slot-hint-close"));
  close->setToolTip(QStringLiteral("关闭提示"));
  close->setIcon(koGlyphIcon(KoGlyph::Close, 14, theme.palette.mutedText));
  close->setFocusPolicy(Qt::NoFocus);
  connect(close, &QToolButton::clicked, this, [this] { state_->hideSlotHint(); });
  hintRow->addWidget(hintText, 1);
  hintRow->addWidget(close);
  column->addWidget(hint_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("practice-slot-list"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // Lets the inner widget fill the viewport, so the stretch at the row's end keeps a few chips at
  // the left.
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto *inner = new QWidget;
  inner->setObjectName(QStringLiteral("practice-slot-list-inner"));
  row_ = new QHBoxLayout(inner);
  row_->setContentsMargins(0, 0, 0, 4);
  row_->setSpacing(M.chipSpacing);
  save_ = new QPushButton(QStringLiteral("把当前 A/B 存成一段"), inner);
  save_->setObjectName(QStringLiteral("practice-slot-save"));
  save_->setProperty("kind", QStringLiteral("chip"));
  save_->setIcon(koGlyphIcon(KoGlyph::Plus, 16, theme.palette.mainText));
  save_->setFocusPolicy(Qt::NoFocus);
  save_->setCursor(Qt::PointingHandCursor);
  connect(save_, &QPushButton::clicked, this, [this] { state_->saveCurrentAbAsSlot(); });
  row_->addWidget(save_);
  row_->addStretch(1);
  scroll_->setWidget(inner);
  // The list lies on the panel's colour, not on a box of its own.
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, #qt_scrollarea_viewport, #practice-slot-list-inner { background: transparent; }"));
  column->addWidget(scroll_);

  // Comes last because refresh() uses the menu button, the hint, the row, the save chip and the
  // scroll area.
  refresh();
}

// The menu button and the hint are updated on every call; the chips are rebuilt only when their
// keys differ from those shown.
void PracticeSlotsStrip::refresh() {
  const std::optional<DancePack> &pack = state_->pack();
  manage_->setVisible(state_->currentSlot().has_value());
  hint_->setVisible(state_->showSlotHint());

  const QList<PracticeSlot> sections = pack ? pack->practiceSlots() : QList<PracticeSlot>{};
  const std::optional<QString> currentId = state_->session().slotId();
  // One key per section, in pack order: id, label and selection flag on separate lines. A current
  // section "s1" named "Intro" without a speed gives "s1\nIntro\n1". Moving the selection changes
  // the keys of both sections involved.
  QStringList keys;
  for (const PracticeSlot &slot : sections) {
    keys << slot.id() + QLatin1Char('\n') + chipLabel(slot) + QLatin1Char('\n') +
                (currentId == slot.id() ? QStringLiteral("1") : QStringLiteral("0"));
  }
  if (keys == shownKeys_) return;
  shownKeys_ = keys;
  for (SlotChip *chip : chips_) {
    row_->removeWidget(chip);
    // Deferred, because a refresh may be set off from within this chip's own signal, and the chip
    // must outlive that call.
    chip->deleteLater();
  }
  chips_.clear();
  // The save chip stays at index 0 and the stretch stays last: three sections take the places 1, 2
  // and 3, and the stretch moves to 4.
  int at = 1;  // after the save chip
  for (const PracticeSlot &slot : sections) {
    auto *chip = new SlotChip(chipLabel(slot), currentId == slot.id(), row_->parentWidget());
    connect(chip, &QPushButton::clicked, this, [this, slot, chip] {
      // The chip shows what the state says, not what the click toggled.
      chip->setChecked(state_->session().slotId() == slot.id());
      state_->jumpSlot(slot);
    });
    connect(chip, &SlotChip::longPressed, this, [this, slot] { state_->slotLongPress(slot); });
    row_->insertWidget(at++, chip);
    chips_.append(chip);
  }
  // The row's height, its bottom margin of 4 and the horizontal scroll bar, so that the bar does
  // not cover the chips when it appears.
  const int height = save_->sizeHint().height() + 4 + scroll_->horizontalScrollBar()->sizeHint().height();
  scroll_->setMinimumHeight(height);
}
