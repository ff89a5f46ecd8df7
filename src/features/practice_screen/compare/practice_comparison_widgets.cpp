#include "features/practice_screen/compare/practice_comparison_widgets.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "features/playback/player_view.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/stage/practice_stage.h"
#include "features/practice_screen/angles/zoomable_video.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/ko_flow_layout.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/video_frame_widget.h"

namespace {

constexpr int kSliderSteps = 20;  // per side: 0.1 s each
// The faint orange ground under the ghost.
constexpr QRgb kGhostGround = 0x40FF9A3C;
// While the ghost plays but nobody sees it (compare mode), its frames are converted this
// small: the conversion costs by its pixels, and a full-size one would be thrown away.
constexpr QSize kUnseenGhostBox(64, 64);
constexpr int kAnglesHeight = 34;

QPushButton *textButton(const QString &text, QWidget *parent) {
  auto *button = new QPushButton(text, parent);
  button->setProperty("kind", QStringLiteral("text"));
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QLabel *caption(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setFont(currentKolvaneTheme().font(13, QFont::Medium));
  return label;
}

// The shortest decimal form with at least one decimal: 1.0, 0.75.
QString speedText(double speed) {
  QString text = QString::number(speed, 'g', 15);
  if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
  return text;
}

}  // namespace

// ---------------------------------------------------------------- offset slider

OffsetSlider::OffsetSlider(QString captionText, QString key, QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(caption(captionText, this));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(key);
  slider_->setRange(-kSliderSteps, kSliderSteps);
  slider_->setSingleStep(1);
  slider_->setPageStep(1);
  slider_->setAccessibleName(captionText);
  row->addWidget(slider_, 1);
  text_ = new QLabel(offsetText(0), this);
  text_->setObjectName(key + QStringLiteral("_text"));
  text_->setMinimumWidth(56);
  row->addWidget(text_);
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    koRunGuarded(
        [this, value] {
          const double seconds = value / 10.0;
          slider_->setToolTip(QString::number(seconds, 'f', 2) + QStringLiteral("s"));
          text_->setText(offsetText(seconds));
          emit offsetMoved(seconds);
        },
        "offset slider");
  });
}

void OffsetSlider::setOffset(double seconds) {
  const int value = int(std::lround(std::clamp(seconds, -2.0, 2.0) * 10));
  if (!slider_->isSliderDown() && slider_->value() != value) {
    const QSignalBlocker quiet(slider_);
    slider_->setValue(value);
  }
  slider_->setToolTip(QString::number(seconds, 'f', 2) + QStringLiteral("s"));
  text_->setText(offsetText(seconds));
}

QString OffsetSlider::offsetText(double seconds) {
  return (seconds >= 0 ? QStringLiteral("+") : QString()) + QString::number(seconds, 'f', 2) + QStringLiteral("s");
}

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
  pickSecond_ = textButton(QStringLiteral("选第二路"), this);
  connect(pickSecond_, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->pickCompareVideo(); }, "pick second"); });
  sameClip_ = textButton(QStringLiteral("同片"), this);
  connect(sameClip_, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->clearCompareVideo(); }, "same clip"); });
  top->addWidget(pickSecond_);
  top->addWidget(sameClip_);
  column->addLayout(top);

  auto *sound = new QWidget(this);
  auto *flow = new KoFlowLayout(sound, 8, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->addWidget(caption(QStringLiteral("声音"), sound));
  const std::pair<QString, CompareListen> chips[] = {{QStringLiteral("听左"), CompareListen::left},
                                                     {QStringLiteral("听右"), CompareListen::right},
                                                     {QStringLiteral("静音"), CompareListen::mute}};
  for (int i = 0; i < 3; ++i) {
    const CompareListen value = chips[i].second;
    listen_[i] = new KoActionButton({{}, std::nullopt, chips[i].first, [this, value] { state_->setCompareListen(value); }}, sound);
    listen_[i]->setMinimumSize(44, 44);
    flow->addWidget(listen_[i]);
  }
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

void CompareBar::refresh() {
  const bool compare = state_->session().mode() == PracticeMode::compare;
  if (QWidget *place = parentWidget()) place->setVisible(compare);
  if (!compare) return;
  line_->setText(QStringLiteral("并排：左=参考 · 右=") + state_->compareSourceLabel() + QStringLiteral("（声音互斥，默认只听一路）"));
  const bool preparing = state_->candidateComparison() != nullptr;
  pickSecond_->setText(preparing ? QStringLiteral("正在准备对比视频…") : QStringLiteral("选第二路"));
  pickSecond_->setEnabled(!preparing);
  sameClip_->setEnabled(state_->compareVideoOnDisk());
  for (int i = 0; i < 3; ++i) {
    KoActionButtonOptions options = listen_[i]->options();
    options.selected = static_cast<int>(state_->compareListen()) == i;
    listen_[i]->setOptions(options);
    listen_[i]->setAccessibleDescription(options.selected ? QStringLiteral("已选") : QString());
  }
  mirror_->setVisible(state_->comparedTake().has_value());
  KoActionButtonOptions mirror = mirror_->options();
  mirror.label = state_->comparedTakeMirrored() ? QStringLiteral("录像镜面 ON") : QStringLiteral("录像镜面 OFF");
  mirror_->setOptions(mirror);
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

void CompareSide::refresh() {
  VideoPlayerAdapter *player = state_->comparison();
  if (player != shownPlayer_) {
    shownPlayer_ = player;
    if (zoom_) zoom_->deleteLater();
    zoom_ = nullptr;
    if (player) {
      auto *view = new PlayerView(player, false);
      view->setObjectName(QStringLiteral("practice-comparison-view"));
      zoom_ = new ZoomableVideo(view, this);
      layout()->addWidget(zoom_);
    }
  }
  const bool mirrored = state_->comparedTake() ? state_->comparedTakeMirrored() : state_->mirrorView();
  if (zoom_) zoom_->child()->setMirrored(mirrored);
  placeholder_->setVisible(!zoom_);
  const bool preparing = state_->candidateComparison() != nullptr;
  choose_->setText(preparing ? QStringLiteral("正在准备对比视频…") : QStringLiteral("选择对照视频"));
  choose_->setEnabled(!preparing);
}

// ---------------------------------------------------------------- angles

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
  if (parentWidget()) parentWidget()->setVisible(pack.has_value());
  if (!pack) return;
  // Rebuilt only when the angles or the active one change, so the scroll position stays.
  QString key = pack->activeAngleId().value_or(QString());
  for (const PackAngle &angle : pack->angles()) key += u'|' + angle.id() + u':' + angle.label();
  if (key == shownKey_ && !row_->findChildren<KoActionButton *>().isEmpty()) return;
  shownKey_ = key;
  auto *buttons = static_cast<QHBoxLayout *>(row_->layout());
  while (QLayoutItem *item = buttons->takeAt(0)) {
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
    const QString id = angle.id();
    add(angle.label(), pack->activeAngleId() == id, [this, id] { state_->switchAngle(id); });
  }
  add(QStringLiteral("+侧"), false, [this] { state_->pickAngle(QStringLiteral("侧")); });
  add(QStringLiteral("+背"), false, [this] { state_->pickAngle(QStringLiteral("背")); });
  buttons->addStretch(1);
}

// ---------------------------------------------------------------- ghost

GhostControls::GhostControls(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-ghost-controls"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  offset_ = new OffsetSlider(QStringLiteral("叠影偏移"), QStringLiteral("ghost_offset"), this);
  connect(offset_, &OffsetSlider::offsetMoved, this,
          [this](double seconds) { koRunGuarded([this, seconds] { state_->applyGhostOffset(seconds); }, "ghost offset"); });
  column->addWidget(offset_);
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refresh(); }, "ghost controls"); });
  refresh();
}

void GhostControls::refresh() {
  const bool on = state_->ghostOn();
  if (parentWidget()) parentWidget()->setVisible(on);
  offset_->setVisible(on);
  if (on) offset_->setOffset(state_->ghostOffsetSec());
}

GhostLayer::GhostLayer(PracticeScreenState *state, PracticeStage *stage, QWidget *parent)
    : QWidget(parent), state_(state), stage_(stage) {
  setObjectName(QStringLiteral("practice-ghost-layer"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  badge_ = new QLabel(this);
  badge_->setObjectName(QStringLiteral("practice-ghost-badge"));
  badge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 140); color: white; border-radius: 6px;"
                                       " padding: 3px 8px; font-size: 12px; }"));
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refresh(); }, "ghost layer"); });
  connect(state_, &PracticeScreenState::mirrorViewChanged, this, [this] { koRunGuarded([this] { refresh(); }, "ghost layer"); });
  hide();
  refresh();
}

void GhostLayer::refresh() {
  VideoPlayerAdapter *player = state_->ghostOn() ? state_->ghost() : nullptr;
  if (player != shownPlayer_) {
    shownPlayer_ = player;
    if (view_) view_->deleteLater();
    view_ = nullptr;
    if (player) {
      view_ = new PlayerView(player, false, this);
      view_->setObjectName(QStringLiteral("practice-ghost-view"));
      view_->hide();
    }
  }
  const std::optional<PracticeTake> &take = state_->ghostTake();
  badge_->setText(take ? QStringLiteral("实验叠影 · ") + speedText(take->referenceSpeed()) + QStringLiteral("×")
                       : QStringLiteral("实验叠影"));
  badge_->adjustSize();
  badge_->move(0, 0);
  drawn_ = player && state_->session().mode() != PracticeMode::compare;
  setVisible(drawn_);
  if (drawn_) {
    setGeometry(12, 12, badge_->width(), badge_->height());
    raise();
    if (auto *zoom = qobject_cast<ZoomableVideo *>(parentWidget())) zoom->resetButton()->raise();
  }
  composite();
}

void GhostLayer::composite() {
  // The ghost's frames arrive in its (hidden) frame view; follow whichever that is.
  QWidget *frames = view_ ? view_->contentWidget() : nullptr;
  if (frames != ghostFrames_) {
    if (ghostFrames_) disconnect(ghostFrames_, nullptr, this, nullptr);
    ghostFrames_ = frames;
    if (auto *source = qobject_cast<VideoFrameWidget *>(frames)) {
      connect(source, &VideoFrameWidget::frameChanged, this, [this] { koRunGuarded([this] { composite(); }, "ghost frame"); });
    }
  }
  auto *target = stage_ ? qobject_cast<VideoFrameWidget *>(stage_->referenceView()->contentWidget()) : nullptr;
  if (compositedOn_ && compositedOn_ != target) {
    if (auto *old = qobject_cast<VideoFrameWidget *>(compositedOn_.data())) old->clearOverlay();
  }
  compositedOn_ = target;
  if (!target) return;
  auto *source = qobject_cast<VideoFrameWidget *>(ghostFrames_.data());
  if (!drawn_ || !source) {
    if (source) source->setBorrowedBox(kUnseenGhostBox);
    target->clearOverlay();
    return;
  }
  // The overlay fills the reference's view: the ghost renders at that size, not its own.
  source->setBorrowedBox(target->drawnBox());
  target->setOverlay(source->frame(), kOpacity, QColor::fromRgba(kGhostGround));
}

// ---------------------------------------------------------------- installation

namespace {

QWidget *withLayout(QWidget *place) {
  if (!place->layout()) {
    auto *layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  return place;
}

}  // namespace

void installComparisonWidgets(PracticeScreenState *state, QWidget *page, PracticeStage *stage) {
  if (QWidget *place = page->findChild<QWidget *>(QStringLiteral("practice-compare-offset-slot"))) {
    withLayout(place)->layout()->addWidget(new CompareBar(state, place));
  }
  if (QWidget *place = page->findChild<QWidget *>(QStringLiteral("practice-angles-slot"))) {
    withLayout(place)->layout()->addWidget(new AnglesStrip(state, place));
  }
  if (QWidget *place = page->findChild<QWidget *>(QStringLiteral("practice-ghost-offset-slot"))) {
    withLayout(place)->layout()->addWidget(new GhostControls(state, place));
  }
  if (QWidget *place = stage->compareSlot()) {
    withLayout(place)->layout()->addWidget(new CompareSide(state, place));
  }
  // Over the reference wherever it is shown; hidden in compare mode.
  new GhostLayer(state, stage, stage->referenceZoom());
}
