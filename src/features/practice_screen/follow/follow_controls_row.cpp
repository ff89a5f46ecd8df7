/*
 * Builds the follow controls once and then redraws them from the screen state. The constructor
 * creates the widgets and ends with refresh(), which pulls labels, icons, enabled flags and the
 * mirror switch from PracticeScreenState. Nothing here listens to the state, so the owner has to
 * call refresh() after a change. Taps go the other way, through koRunGuarded() into the state's
 * operations. The record button paints itself and takes its colour from a plain flag that
 * refresh() sets.
 */
#include "features/practice_screen/follow/follow_controls_row.h"

#include "features/practice_screen/practice_screen.h"
#include "ui/widgets/ko_style.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/practice_screen/follow/follow_recording_text.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/recording/recording_view_model.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/ko_flow_layout.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_spinner.h"

namespace {
const QColor kRecordRed = QColor::fromRgba(kPracticeMetrics.recordRed);

// The main record button: a pill, red while recording, dark otherwise.
class RecordButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  // A plain field without a setter: whoever changes it must also call update(), as refresh() does.
  bool red = false;
  QSize sizeHint() const override {
    const QFontMetrics m(font());
    // The 56 covers the 16 px icon, the 8 px gap and 16 px at either end. A label 100 px wide
    // gives 156; one of 50 px would give 106, so the minimum of 120 applies.
    return QSize(std::max(120, m.horizontalAdvance(text()) + 56), 44);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    const KolvaneTheme &theme = currentKolvaneTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Being disabled wins over red, so a disabled button is grey whatever the recording state.
    const QColor fill = !isEnabled() ? theme.palette.lines : red ? kRecordRed : theme.palette.mainText;
    p.setPen(Qt::NoPen);
    p.setBrush(underMouse() && isEnabled() ? fill.lighter(115) : fill);
    // The half-pixel inset keeps the antialiased edge inside the widget, and a radius of half the
    // height gives the round ends.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    const QColor fg = isEnabled() ? QColor(Qt::white) : theme.palette.mutedText;
    const int iconSide = 16;
    const QFontMetrics m(font());
    const int textWidth = m.horizontalAdvance(text());
    const int total = iconSide + 8 + textWidth;
    // Icon, gap and text are centred as one block. With a width of 156 and a text of 100, total is
    // 124 and x is 16.
    const int x = (width() - total) / 2;
    // Without an icon its space stays reserved, so the text does not move when the spinner takes
    // that place.
    if (!icon().isNull()) icon().paint(&p, QRect(x, (height() - iconSide) / 2, iconSide, iconSide));
    p.setPen(fg);
    p.drawText(QRect(x + iconSide + 8, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
};
}  // namespace

FollowControlsRow::FollowControlsRow(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("follow-controls"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(16, 10, 16, 4);
  column->setSpacing(6);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("follow-status"));
  status_->setWordWrap(true);
  status_->setFont(theme.font(theme.bodySmall));
  column->addWidget(status_);

  auto *row = new QWidget(this);
  auto *flow = new KoFlowLayout(row, 8, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  mirror_ = new KoActionButton({}, row);
  mirror_->setObjectName(QStringLiteral("follow-selfie-mirror"));
  auto *record = new RecordButton(row);
  record->setFont(theme.font(14, QFont::DemiBold));
  main_ = record;
  main_->setObjectName(QStringLiteral("follow-main-button"));
  main_->setMinimumSize(120, 44);
  main_->setCursor(Qt::PointingHandCursor);
  main_->setIconSize(QSize(16, 16));
  mainSpinner_ = new KoSpinner(16, main_);
  // Over the icon's place: (44 - 16) / 2 gives 14 down, and 16 is the icon's x when the button has
  // the width of its size hint above the minimum.
  mainSpinner_->move(16, 14);
  mainSpinner_->hide();
  // Connected once here, while the other three buttons get their handlers with their options in
  // refresh().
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

void FollowControlsRow::refresh() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  const bool recording = state_->followRecording();
  const bool active = state_->recordingActive();
  // A status set by the state wins; without one the default text stands.
  status_->setText(state_->followStatus().value_or(followDefaultStatus()));
  koSetStyleSheet(status_, 
      QStringLiteral("color: %1;").arg(recording ? kRecordRed.name() : theme.palette.mutedText.name()));

  mirror_->setOptions({.tooltip = QString(),
                       .icon = koGlyphIcon(KoGlyph::Mirror, 18, theme.palette.mutedText),
                       .label = state_->selfieMirrored() ? QStringLiteral("自拍镜面 ON") : QStringLiteral("自拍镜面 OFF"),
                       .onTap = [this] { koRunGuarded([this] { state_->toggleSelfieMirror(); }, "selfie mirror"); },
                       .selected = state_->selfieMirrored()});
  // FollowPart refuses the switch during an active recording too, because the mirror flag is
  // handed to the recorder at the start.
  mirror_->setEnabled(!active);

  const FollowMainButton face = state_->followMainButtonFace();
  main_->setText(face.label);
  main_->setEnabled(face.enabled);
  const QColor fg = face.red ? QColor(Qt::white) : theme.palette.onPrimary;
  switch (face.icon) {
    case FollowMainButton::Icon::stop: main_->setIcon(koGlyphIcon(KoGlyph::Stop, 16, fg)); break;
    case FollowMainButton::Icon::close: main_->setIcon(koGlyphIcon(KoGlyph::Close, 16, fg)); break;
    // On the dark pill the record dot is red; on a red pill it would vanish, so it takes the white
    // foreground.
    case FollowMainButton::Icon::record: main_->setIcon(koGlyphIcon(KoGlyph::Record, 16, face.red ? fg : kRecordRed)); break;
    // An empty icon clears the former one, which would otherwise show under the spinner.
    case FollowMainButton::Icon::spinner: main_->setIcon(QIcon()); break;
  }
  mainSpinner_->setVisible(face.icon == FollowMainButton::Icon::spinner);
  // The cast holds because the constructor puts a RecordButton, and nothing else, into main_.
  static_cast<RecordButton *>(main_)->red = face.red;
  // The size hint depends on the label's width, so the layout has to measure again after a new
  // text.
  main_->updateGeometry();
  main_->update();

  history_->setOptions({.icon = koGlyphIcon(KoGlyph::History, 18, theme.palette.mutedText),
                        .label = QStringLiteral("录像历史（") + QString::number(state_->packTakes().size()) +
                                 QStringLiteral("）"),
                        .onTap = [this] { koRunGuarded([this] { state_->showTakeHistory(); }, "take history"); }});
  history_->setEnabled(!active);

  const bool file = state_->lastFollowFileExists();
  review_->setOptions({.icon = koGlyphIcon(KoGlyph::Play, 18, theme.palette.mutedText),
                       .label = QStringLiteral("回看"),
                       .onTap = [this] { koRunGuarded([this] { state_->reviewLastFollow(); }, "review"); }});
  review_->setEnabled(file && !active);
  // Dimmer while there is no recording to look at.
  auto *dim = qobject_cast<QGraphicsOpacityEffect *>(review_->graphicsEffect());
  // The effect is made on the first refresh and reused later; the button owns it.
  if (!dim) {
    dim = new QGraphicsOpacityEffect(review_);
    review_->setGraphicsEffect(dim);
  }
  // The opacity follows the file alone: during a recording the button is disabled but not dimmed
  // if an earlier file exists.
  dim->setOpacity(file ? 1.0 : 0.45);
}
