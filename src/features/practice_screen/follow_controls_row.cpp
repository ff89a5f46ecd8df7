/*
 * Lays out a status line above a wrapping row of four buttons: selfie mirror, main record button,
 * take history and review. The constructor creates the widgets once and ends in refresh(), which
 * rewrites texts, icons, colours and enabled states from PracticeScreenState. Taps go back to that
 * state through koRunGuarded. No state signal is connected here, so a change shows only after
 * refresh() is called again.
 */
#include "features/practice_screen/follow_controls_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/practice_screen/follow_recording_text.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/recording/recording_view_model.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/ko_flow_layout.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_spinner.h"

namespace {
const QColor kRecordRed(0xD3, 0x2F, 0x2F);
}

FollowControlsRow::FollowControlsRow(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("follow-controls"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("follow-status"));
  status_->setWordWrap(true);
  status_->setFont(theme.font(12));
  column->addWidget(status_);

  auto *row = new QWidget(this);
  auto *flow = new KoFlowLayout(row, 8, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  mirror_ = new KoActionButton({}, row);
  mirror_->setObjectName(QStringLiteral("follow-selfie-mirror"));
  main_ = new QPushButton(row);
  main_->setObjectName(QStringLiteral("follow-main-button"));
  main_->setMinimumSize(120, 44);
  main_->setCursor(Qt::PointingHandCursor);
  main_->setIconSize(QSize(16, 16));
  mainSpinner_ = new KoSpinner(16, main_);
  // Centres the 16 px spinner in the button's 44 px minimum height: (44 - 16) / 2 = 14. It is a
  // free child outside any layout, so its place has to be set by hand.
  mainSpinner_->move(12, 14);
  mainSpinner_->hide();
  // Connected once here, since refresh() runs many times and would stack up connections. The other
  // three buttons get their handler anew with each setOptions call instead.
  connect(main_, &QPushButton::clicked, this, [this] {
    koRunGuarded([this] { state_->toggleFollowRecord(); }, "follow main button");
  });
  history_ = new KoActionButton({}, row);
  history_->setObjectName(QStringLiteral("follow-history"));
  review_ = new KoActionButton({}, row);
  review_->setObjectName(QStringLiteral("follow-review"));
  flow->addWidget(mirror_);
  flow->addWidget(main_);
  flow->addWidget(history_);
  flow->addWidget(review_);
  column->addWidget(row);
  refresh();
}

// Safe to repeat: it reads everything from the state and keeps nothing between calls. Two flags
// differ in use: followRecording() only colours the status line, while recordingActive() locks the
// mirror, history and review buttons.
void FollowControlsRow::refresh() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  const bool recording = state_->followRecording();
  const bool active = state_->recordingActive();
  // Without a status of its own, the state lets the default text show, so the line is not left to
  // an old message.
  status_->setText(state_->followStatus().value_or(followDefaultStatus()));
  status_->setStyleSheet(
      QStringLiteral("color: %1;").arg(recording ? kRecordRed.name() : theme.palette.mutedText.name()));

  mirror_->setOptions({.tooltip = QString(),
                       .icon = koGlyphIcon(KoGlyph::Mirror, 18, theme.palette.mutedText),
                       .label = state_->selfieMirrored() ? QStringLiteral("自拍镜面 ON") : QStringLiteral("自拍镜面 OFF"),
                       .onTap = [this] { koRunGuarded([this] { state_->toggleSelfieMirror(); }, "selfie mirror"); },
                       .selected = state_->selfieMirrored()});
  // The mirror setting can't be switched while a recording is active. The main button is not tied
  // to this flag; its enabled state comes from the face below.
  mirror_->setEnabled(!active);

  // The state decides label, icon, colour and enabled state together as one face, so this row
  // holds no recording logic of its own.
  const FollowMainButton face = state_->followMainButtonFace();
  main_->setText(face.label);
  main_->setEnabled(face.enabled);
  const QColor fg = face.red ? QColor(Qt::white) : theme.palette.onPrimary;
  switch (face.icon) {
    case FollowMainButton::Icon::stop: main_->setIcon(koGlyphIcon(KoGlyph::Stop, 16, fg)); break;
    case FollowMainButton::Icon::close: main_->setIcon(koGlyphIcon(KoGlyph::Close, 16, fg)); break;
    // On a red face the record dot takes the foreground white, as red on red would vanish; on the
    // normal face it is red.
    case FollowMainButton::Icon::record: main_->setIcon(koGlyphIcon(KoGlyph::Record, 16, face.red ? fg : kRecordRed)); break;
    // The button's own icon is cleared because the spinner widget is drawn in its place; both at
    // once would overlap.
    case FollowMainButton::Icon::spinner: main_->setIcon(QIcon()); break;
  }
  mainSpinner_->setVisible(face.icon == FollowMainButton::Icon::spinner);
  const QColor background = face.red ? kRecordRed : theme.palette.mainText;
  // The left padding makes room for the spinner, which the style sheet knows nothing of: it starts
  // at 12 and is 16 wide, so it ends at 28, and 36 leaves a gap of 8 before the text. With an
  // ordinary icon 14 is enough. The radius of 22 is half the minimum height of 44, which gives
  // round ends.
  main_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 22px;"
                                      " padding: 0 18px 0 %3px; font-weight: 600; }"
                                      "QPushButton:disabled { background: %4; color: %5; }")
                           .arg(fg.name(), background.name(), QString::number(face.icon == FollowMainButton::Icon::spinner ? 36 : 14),
                                theme.palette.lines.name(), theme.palette.mutedText.name()));

  history_->setOptions({.icon = koGlyphIcon(KoGlyph::History, 18, theme.palette.mutedText),
                        .label = QStringLiteral("录像历史（") + QString::number(state_->packTakes().size()) +
                                 QStringLiteral("）"),
                        .onTap = [this] { koRunGuarded([this] { state_->showTakeHistory(); }, "take history"); }});
  history_->setEnabled(!active);

  const bool file = state_->lastFollowFileExists();
  review_->setOptions({.icon = koGlyphIcon(KoGlyph::Play, 18, theme.palette.mutedText),
                       .label = QStringLiteral("回看"),
                       .onTap = [this] { koRunGuarded([this] { state_->reviewLastFollow(); }, "review"); }});
  // Review needs both a file of the last recording and no active recording; the file check is made
  // anew on each refresh.
  review_->setEnabled(file && !active);
}
