/*
 * Shows the open pack's angles as a scrolling row of buttons whose taps call the screen state's
 * switchAngle and pickAngle. The strip changes nothing itself: the state emits pageChanged, and
 * refresh then rebuilds the row from the pack. A key built from the active angle and the angle
 * list lets refresh skip signals that concern something else.
 */
#include "features/practice_screen/angles/angles_strip.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/ko_guard.h"

namespace {
constexpr int kAnglesHeight = kPracticeMetrics.anglesStripHeight;
}  // namespace

AnglesStrip::AnglesStrip(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-angles"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("practice-list-1"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setFixedHeight(kAnglesHeight + 8);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  // Created without a parent because setWidget below hands ownership to the scroll area.
  row_ = new QWidget;
  row_->setObjectName(QStringLiteral("practice-angles-row"));
  row_->setStyleSheet(QStringLiteral("QWidget#practice-angles-row { background: transparent; }"));
  auto *buttons = new QHBoxLayout(row_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(6);
  scroll->setWidget(row_);
  scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll);
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refresh(); }, "angles strip"); });
  refresh();
}

void AnglesStrip::refresh() {
  const std::optional<DancePack> &pack = state_->pack();
  setVisible(pack.has_value());
  if (!pack) return;
  // Rebuilt only when the angles or the active one change, so the scroll position stays.
  QString key = pack->activeAngleId().value_or(QString());
  // With angle a1 active and labelled L, the key becomes "a1|a1:L", so a new, renamed or newly
  // active angle changes it.
  for (const PackAngle &angle : pack->angles()) key += u'|' + angle.id() + u':' + angle.label();
  // A pack without angles gives an empty key, equal to the initial shownKey_. The button check is
  // what lets the first build happen then.
  if (key == shownKey_ && !row_->findChildren<KoActionButton *>().isEmpty()) return;
  shownKey_ = key;
  auto *buttons = static_cast<QHBoxLayout *>(row_->layout());
  while (QLayoutItem *item = buttons->takeAt(0)) {
    // Deletion is deferred because a refresh may run while one of these buttons is still handling
    // its tap. The layout item does not own the widget and is deleted separately.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  auto add = [&](const QString &label, bool selected, std::function<void()> tap) {
    auto *button = new KoActionButton({{}, std::nullopt, label, std::move(tap), selected}, row_);
    button->setFixedHeight(kAnglesHeight);
    buttons->addWidget(button);
  };
  add(QStringLiteral("正面"), !pack->activeAngleId(), [this] { state_->switchAngle(std::nullopt); });
  for (const PackAngle &angle : pack->angles()) {
    // The id is copied for the lambda, since the button outlives the loop variable.
    const QString id = angle.id();
    add(angle.label(), pack->activeAngleId() == id, [this, id] { state_->switchAngle(id); });
  }
  add(QStringLiteral("+侧"), false, [this] { state_->pickAngle(QStringLiteral("侧")); });
  add(QStringLiteral("+背"), false, [this] { state_->pickAngle(QStringLiteral("背")); });
  buttons->addStretch(1);
}
