/*
 * Builds the two widgets of compare mode on top of the screen state and hands the user's actions
 * back to it. Neither widget holds comparison settings of its own: a click or a slider move calls
 * a method of the state, and the state's signals lead to refresh(), which reads the current values
 * again. Both constructors end with a refresh() so that the widgets are right before the first
 * signal arrives. The state is held as a plain pointer, so it has to outlive both widgets.
 */
#include "features/practice_screen/compare/practice_comparison_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/playback/player_view.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/angles/zoomable_video.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_flow_layout.h"
#include "ui/widgets/ko_guard.h"

namespace {

QLabel *caption(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setFont(currentKolvaneTheme().font(13, QFont::Medium));
  return label;
}

}  // namespace

// ---------------------------------------------------------------- comparison bar

CompareBar::CompareBar(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-compare-bar"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(14, 8, 14, 4);
  column->setSpacing(6);

  auto *top = new QHBoxLayout;
  top->setSpacing(8);
  line_ = new QLabel(this);
  line_->setObjectName(QStringLiteral("practice-compare-line"));
  line_->setWordWrap(true);
  line_->setFont(currentKolvaneTheme().font(13));
  top->addWidget(line_, 1);
  pickSecond_ = koButton(KoButtonRole::BarText, QStringLiteral("选第二路"), {}, this);
  connect(pickSecond_, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->pickCompareVideo(); }, "pick second"); });
  sameClip_ = koButton(KoButtonRole::BarText, QStringLiteral("同片"), {}, this);
  connect(sameClip_, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->clearCompareVideo(); }, "same clip"); });
  top->addWidget(pickSecond_);
  top->addWidget(sameClip_);
  column->addLayout(top);

  auto *sound = new QWidget(this);
  auto *flow = new KoFlowLayout(sound, 8, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->addWidget(caption(QStringLiteral("声音"), sound));
  // The order is a rule: refresh() marks chip i as selected when the numeric value of
  // compareListen() equals i, so the entries have to stay in the order of the enum's values.
  const std::pair<QString, CompareListen> chips[] = {{QStringLiteral("听左"), CompareListen::left},
                                                     {QStringLiteral("听右"), CompareListen::right},
                                                     {QStringLiteral("静音"), CompareListen::mute}};
  for (int i = 0; i < 3; ++i) {
    // Copied out of the array because the callback runs long after `chips`, a local of this
    // constructor, is gone.
    const CompareListen value = chips[i].second;
    listen_[i] = new KoActionButton({{}, std::nullopt, chips[i].first, [this, value] { state_->setCompareListen(value); }}, sound);
    listen_[i]->setMinimumSize(44, 44);
    flow->addWidget(listen_[i]);
  }
  // The OFF label is a starting value; refresh() sets the real one and hides the button while no
  // take is compared.
  mirror_ = new KoActionButton({{}, std::nullopt, QStringLiteral("录像镜面 OFF"), [this] { state_->toggleComparedTakeMirror(); }}, sound);
  mirror_->setMinimumSize(44, 44);
  flow->addWidget(mirror_);
  column->addWidget(sound);

  offset_ = new OffsetSlider(QStringLiteral("偏移"), QStringLiteral("take_comparison_offset"), this);
  connect(offset_, &OffsetSlider::offsetMoved, this,
          [this](double seconds) { koRunGuarded([this, seconds] { state_->applyComparisonOffset(seconds); }, "comparison offset"); });
  column->addWidget(offset_);

  connect(state_, &PracticeScreenState::compareRevisionChanged, this, [this] { koRunGuarded([this] { refresh(); }, "compare bar"); });
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refresh(); }, "compare bar"); });
  refresh();
}

// Outside compare mode the bar is hidden and its contents are left as they were; the next refresh
// in compare mode brings them up to date, so the early return loses nothing.
void CompareBar::refresh() {
  const bool compare = state_->session().mode() == PracticeMode::compare;
  setVisible(compare);
  if (!compare) return;
  line_->setText(QStringLiteral("并排：左=参考 · 右=") + state_->compareSourceLabel() + QStringLiteral("（声音互斥，默认只听一路）"));
  // A candidate player exists from the moment a picked video is being prepared until it is taken
  // over or released. The button is disabled for that time, as the state turns down a second pick
  // meanwhile.
  const bool preparing = state_->candidateComparison() != nullptr;
  pickSecond_->setText(preparing ? QStringLiteral("正在准备对比视频…") : QStringLiteral("选第二路"));
  pickSecond_->setEnabled(!preparing);
  sameClip_->setEnabled(state_->compareVideoOnDisk());
  for (int i = 0; i < 3; ++i) {
    // The options are read, changed in one field and set again, so the chip's label and callback
    // stay as the constructor gave them.
    KoActionButtonOptions options = listen_[i]->options();
    options.selected = static_cast<int>(state_->compareListen()) == i;
    listen_[i]->setOptions(options);
    listen_[i]->setAccessibleDescription(options.selected ? QStringLiteral("已选") : QString());
  }
  mirror_->setVisible(state_->comparedTake().has_value());
  KoActionButtonOptions mirror = mirror_->options();
  mirror.label = state_->comparedTakeMirrored() ? QStringLiteral("录像镜面 ON") : QStringLiteral("录像镜面 OFF");
  mirror_->setOptions(mirror);
  // The state clamps the offset and resets it when the compared video changes, so the slider takes
  // its value from there and not from the last drag.
  offset_->setOffset(state_->compareOffsetSec());
}

// ---------------------------------------------------------------- right half

CompareSide::CompareSide(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-compare-side"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  placeholder_ = new QWidget(this);
  placeholder_->setObjectName(QStringLiteral("practice-compare-placeholder"));
  auto *column = new QVBoxLayout(placeholder_);
  column->setAlignment(Qt::AlignCenter);
  column->setSpacing(10);
  auto *invite = new QLabel(QStringLiteral("添加自己的录像，与参考并排对照"), placeholder_);
  invite->setStyleSheet(QStringLiteral("color: %1;").arg(currentKolvaneTheme().palette.placeholderOnDark.name()));
  invite->setAlignment(Qt::AlignCenter);
  choose_ = new QPushButton(QStringLiteral("选择对照视频"), placeholder_);
  choose_->setCursor(Qt::PointingHandCursor);
  connect(choose_, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->pickCompareVideo(); }, "choose compare"); });
  auto *history = new QPushButton(QStringLiteral("从录像历史选择"), placeholder_);
  history->setObjectName(QStringLiteral("practice-compare-history"));
  history->setCursor(Qt::PointingHandCursor);
  connect(history, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->showTakeHistory(); }, "take history"); });
  column->addWidget(invite);
  column->addWidget(choose_, 0, Qt::AlignHCenter);
  column->addWidget(history, 0, Qt::AlignHCenter);
  layout->addWidget(placeholder_);
  connect(state_, &PracticeScreenState::compareRevisionChanged, this, [this] { koRunGuarded([this] { refresh(); }, "compare side"); });
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refresh(); }, "compare side"); });
  connect(state_, &PracticeScreenState::mirrorViewChanged, this, [this] { koRunGuarded([this] { refresh(); }, "compare side"); });
  refresh();
}

// Swaps the video view when the right player has changed, then updates mirroring, placeholder and
// button. With the same player the view is kept, and with it the zoom the user has set.
void CompareSide::refresh() {
  VideoPlayerAdapter *player = state_->comparison();
  if (player != shownPlayer_) {
    // Kept for its address alone: it is compared with the current player and not dereferenced,
    // hence the untyped pointer.
    shownPlayer_ = player;
    // Deletion waits for the event loop, while zoom_ is cleared at once so that the code below and
    // zoom() no longer see the old view.
    if (zoom_) zoom_->deleteLater();
    zoom_ = nullptr;
    if (player) {
      auto *view = new PlayerView(player, false);
      view->setObjectName(QStringLiteral("practice-comparison-view"));
      zoom_ = new ZoomableVideo(view, this);
      layout()->addWidget(zoom_);
    }
  }
  // A compared take has a mirror setting of its own; the second video or the same clip follows the
  // mirror view of the page.
  const bool mirrored = state_->comparedTake() ? state_->comparedTakeMirrored() : state_->mirrorView();
  if (zoom_) zoom_->child()->setMirrored(mirrored);
  // The view and the invitation exclude each other: with no player zoom_ is null and the
  // invitation fills the half.
  placeholder_->setVisible(!zoom_);
  const bool preparing = state_->candidateComparison() != nullptr;
  choose_->setText(preparing ? QStringLiteral("正在准备对比视频…") : QStringLiteral("选择对照视频"));
  choose_->setEnabled(!preparing);
}
