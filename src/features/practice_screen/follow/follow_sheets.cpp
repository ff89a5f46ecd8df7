/*
 * Builds the review player and the take history list, and shows each as a modal that is awaited
 * for its result. The bodies know nothing of their route: they emit signals, and the show
 * functions turn those into a close with a value or a dismissal. Both bodies run coroutines that
 * may outlive them, so each coroutine copies the alive flag first and checks it after an await
 * before touching a member. In the review, widget state is derived in refresh(); in the history,
 * rebuild() remakes the rows after each change of the takes or of the busy flag. A running delete
 * blocks picking, further deletes and closing.
 */
#include "features/practice_screen/follow/follow_sheets.h"

#include <algorithm>

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/playback/player_release.h"
#include "features/playback/player_view.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/follow/take_history_text.h"
#include "infrastructure/storage/run_on_worker.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_confirm_dialog.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_spinner.h"

namespace {

const QColor kLightRed(0xFF, 0x8A, 0x80);

// The pointer must hold an exception, as rethrowing a null one is undefined. Anything not derived
// from std::exception gets a general text.
QString failureText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("未知错误");
  }
}

// The button shows only a glyph, so the tip doubles as the name a screen reader announces. The
// parent owns the button.
QToolButton *iconButton(KoGlyph glyph, const QString &tip, QWidget *parent, const QColor &colour) {
  auto *b = new QToolButton(parent);
  b->setIcon(koGlyphIcon(glyph, 20, colour));
  b->setIconSize(QSize(20, 20));
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

// ---------------------------------------------------------------- review

FollowReviewBody::FollowReviewBody(QString videoPath, bool canCompare, ReviewPlayerFactory players, QWidget *parent)
    : QWidget(parent), path_(std::move(videoPath)), canCompare_(canCompare), players_(std::move(players)) {
  setObjectName(QStringLiteral("follow-review"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(10);

  auto *header = new QHBoxLayout();
  auto *title = new QLabel(QStringLiteral("跟拍回看"), this);
  title->setFont(theme.font(17, QFont::Bold));
  title->setTextFormat(Qt::PlainText);
  // Ignored drops the title's own width from the layout, so a long title cannot force the panel
  // wider; the stretch then gives it the space beside the close button.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header->addWidget(title, 1);
  QToolButton *close = iconButton(KoGlyph::Close, QStringLiteral("关闭"), this, theme.palette.mutedText);
  close->setObjectName(QStringLiteral("follow-review-close"));
  // The flag tells the two ways out apart: false is a plain close, true asks for the comparison
  // with the reference.
  connect(close, &QToolButton::clicked, this, [this] { emit closeRequested(false); });
  header->addWidget(close);
  column->addLayout(header);
  auto *line = new QLabel(QStringLiteral("仅本机保存 · 默认静音回看"), this);
  line->setFont(theme.font(theme.bodySmall));
  line->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  column->addWidget(line);

  videoArea_ = new QWidget(this);
  videoArea_->setObjectName(QStringLiteral("follow-review-video"));
  videoArea_->setAttribute(Qt::WA_StyledBackground);
  // Selecting by object name keeps the background and the radius off the label and the other
  // children.
  videoArea_->setStyleSheet(QStringLiteral("#follow-review-video { background: #0B0C0F; border-radius: 10px; }"));
  videoLayout_ = new QVBoxLayout(videoArea_);
  videoLayout_->setContentsMargins(0, 0, 0, 0);
  errorLabel_ = new QLabel(videoArea_);
  errorLabel_->setObjectName(QStringLiteral("follow-review-error"));
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  errorLabel_->setStyleSheet(QStringLiteral("color: %1; padding: 16px;").arg(kLightRed.name()));
  errorLabel_->hide();
  spinner_ = new KoSpinner(32, videoArea_);
  videoLayout_->addWidget(errorLabel_);
  videoLayout_->addWidget(spinner_, 0, Qt::AlignCenter);
  // The video takes what the panel has left and gives it up first in a short window.
  videoArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  column->addWidget(videoArea_, 1);

  if (canCompare_) {
    compare_ = new QPushButton(koGlyphIcon(KoGlyph::Compare, 18, theme.palette.onPrimary), QStringLiteral("与参考对照"), this);
    compare_->setObjectName(QStringLiteral("follow-review-compare"));
    compare_->setMinimumHeight(44);
    // refresh() enables it once a player exists, and disables it again on an error.
    compare_->setEnabled(false);
    connect(compare_, &QPushButton::clicked, this, [this] { emit closeRequested(true); });
    column->addWidget(compare_);
  }

  controls_ = new QWidget(this);
  auto *row = new QHBoxLayout(controls_);
  row->setContentsMargins(0, 0, 0, 0);
  playPause_ = iconButton(KoGlyph::Play, QStringLiteral("播放"), controls_, theme.palette.mainText);
  playPause_->setObjectName(QStringLiteral("follow-review-play"));
  connect(playPause_, &QToolButton::clicked, this, [this] {
    koRunGuarded(
        [this] {
          // There is no player before the file check is done, nor after a failed opening.
          if (!player_) return;
          if (player_->isPlaying()) {
            player_->pause();
          } else {
            // At the end, playing has to start over from 0. The duration test keeps a clip of
            // unknown length out of this, since there 0 >= 0 would hold.
            if (player_->duration().count() > 0 && player_->position() >= player_->duration()) {
              player_->seek(std::chrono::milliseconds(0));
            }
            player_->play();
          }
        },
        "review play");
  });
  progress_ = new QSlider(Qt::Horizontal, controls_);
  progress_->setObjectName(QStringLiteral("follow-review-progress"));
  // The slider counts thousandths of the duration, so its range does not depend on the clip's
  // length.
  progress_->setRange(0, 1000);
  // While this is set, refresh() leaves the slider alone; otherwise each change of the player
  // would pull the handle away from the user.
  connect(progress_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
  connect(progress_, &QSlider::sliderReleased, this, [this] {
    koRunGuarded(
        [this] {
          // Cleared before the player check, so that the early return cannot leave the slider
          // frozen.
          dragging_ = false;
          if (!player_) return;
          // Multiplying first keeps the precision: value 250 of a 90000 ms clip gives 22500 ms,
          // while 250 / 1000 would be 0 in whole numbers.
          const auto at = std::chrono::milliseconds(player_->duration().count() * progress_->value() / 1000);
          player_->seek(at);
        },
        "review seek");
  });
  sound_ = iconButton(KoGlyph::VolumeOff, QStringLiteral("打开声音"), controls_, theme.palette.mainText);
  sound_->setObjectName(QStringLiteral("follow-review-sound"));
  connect(sound_, &QToolButton::clicked, this, [this] {
    koRunGuarded([this] { toggleSound(); }, "review sound");
  });
  row->addWidget(playPause_);
  row->addWidget(progress_, 1);
  row->addWidget(sound_);
  controls_->hide();
  column->addWidget(controls_);
  // Comes last because the task runs at once up to its first real wait and its refresh() uses the
  // widgets made above. The task is not kept; the coroutine goes on by itself.
  open();
}

FollowReviewBody::~FollowReviewBody() {
  *alive_ = false;
  if (player_) {
    // Cut first, so that signals sent while the player is being released no longer reach this
    // body. The release takes over the ownership; view_, built on the same raw pointer, is deleted
    // later by the QWidget base.
    disconnect(player_.get(), nullptr, this, nullptr);
    releasePlayerLater(std::move(player_));
  }
}

// Flips whatever the player reports at the time of the click. refresh() follows a failure too, so
// the icon shows the player's real state and not the wished one.
QCoro::Task<void> FollowReviewBody::toggleSound() {
  const std::shared_ptr<bool> alive = alive_;
  if (!player_) co_return;
  try {
    auto muting = player_->setMuted(!player_->muted());
    co_await muting;
  } catch (...) {
    qWarning() << "review: the sound switch failed";
  }
  if (*alive) refresh();
}

// Checks the file, then opens, mutes, rewinds and plays, one awaited step after the other. A
// missing file and a playback failure both end in error_, which refresh() shows in place of the
// video.
QCoro::Task<void> FollowReviewBody::open() {
  const std::shared_ptr<bool> alive = alive_;
  const QString path = path_;
  // The check touches the disk, so it runs on a worker and a slow drive does not stall the window.
  // The lambda takes a copy of the path, since the body may be gone by then.
  auto checking = runOnWorker([path] { return QFileInfo(path).isFile(); });
  const bool present = co_await checking;
  if (!*alive) co_return;
  if (!present) {
    error_ = QStringLiteral("找不到录像文件：") + path_;
    refresh();
    co_return;
  }
  std::exception_ptr failure;
  try {
    // Thrown only to reach the handler below, so a missing factory is shown like any other
    // playback failure.
    if (!players_) throw std::runtime_error("no player");
    player_ = players_();
    VideoPlayerAdapter *player = player_.get();
    // Connected before the opening, so that changes during it already reach refresh().
    connect(player, &MediaPlayerController::changed, this, [this] { koRunGuarded([this] { refresh(); }, "review"); });
    auto opening = player->open(path_);
    co_await opening;
    // If the body is gone, its destructor has given the player away, so the raw pointer must not
    // be used again. The same holds after each step below.
    if (!*alive) co_return;
    // Muted before play() so that no sound is heard at the start.
    auto muting = player->setMuted(true);
    co_await muting;
    if (!*alive) co_return;
    auto seeking = player->seek(std::chrono::milliseconds(0));
    co_await seeking;
    if (!*alive) co_return;
    auto playing = player->play();
    co_await playing;
    if (!*alive) co_return;
  } catch (...) {
    // Only stored here: the body may have died during the await that threw, so the alive check has
    // to come before any member is touched.
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    error_ = QStringLiteral("无法播放录像：") + failureText(failure);
    if (player_) {
      // Disconnected first, as in the destructor. player_ is null afterwards, which makes the
      // play, seek and sound buttons do nothing.
      disconnect(player_.get(), nullptr, this, nullptr);
      releasePlayerLater(std::move(player_));
    }
  }
  refresh();
}

// Sets the widgets from error_ and the player's present state, so it can run any number of times
// and in any phase of the opening. An error wins over everything else and, as nothing clears
// error_, is final for this body.
void FollowReviewBody::refresh() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  if (error_) {
    errorLabel_->setText(*error_);
    errorLabel_->show();
    spinner_->hide();
    if (view_) view_->hide();
    controls_->hide();
    if (compare_) compare_->setEnabled(false);
    return;
  }
  // A player is enough here; it need not be initialised yet.
  if (compare_) compare_->setEnabled(player_ != nullptr);
  const bool initialised = player_ && player_->isInitialized();
  spinner_->setVisible(!initialised);
  // The view is made once, at the first refresh that finds the player initialised; later calls
  // reuse it.
  if (initialised && !view_) {
    view_ = new PlayerView(player_.get(), false, videoArea_);
    view_->setObjectName(QStringLiteral("follow-review-player"));
    videoLayout_->addWidget(view_, 1);
  }
  controls_->setVisible(initialised);
  if (!initialised) return;
  const bool playing = player_->isPlaying();
  playPause_->setIcon(koGlyphIcon(playing ? KoGlyph::Pause : KoGlyph::Play, 20, theme.palette.mainText));
  playPause_->setToolTip(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
  const bool muted = player_->muted();
  sound_->setIcon(koGlyphIcon(muted ? KoGlyph::VolumeOff : KoGlyph::VolumeUp, 20, theme.palette.mainText));
  sound_->setToolTip(muted ? QStringLiteral("打开声音") : QStringLiteral("静音"));
  sound_->setAccessibleName(sound_->toolTip());
  const std::int64_t d = player_->duration().count();
  // Position 30000 of 120000 ms gives 250. The clamp covers a position past the end, and an
  // unknown duration gives 0 without a division. Setting the value starts no seek, because only
  // press and release are connected.
  if (!dragging_) progress_->setValue(d > 0 ? int(std::clamp<std::int64_t>(player_->position().count() * 1000 / d, 0, 1000)) : 0);
}

// Gives true when the comparison was chosen, and none when there is no context or the sheet was
// dismissed.
QCoro::Task<std::optional<bool>> showFollowReviewSheet(QWidget *context, QString videoPath, bool canCompare,
                                                       ReviewPlayerFactory players) {
  if (!context) co_return std::nullopt;
  KoPanelOptions options;
  options.isScrollControlled = true;
  options.cornerRadius = 12;
  QCoro::Task<std::optional<QVariant>> shown = showKoPanelValue(
      context,
      [videoPath, canCompare, players](KoModalRoute *route) -> QWidget * {
        auto *body = new FollowReviewBody(videoPath, canCompare, players);
        QObject::connect(body, &FollowReviewBody::closeRequested, route, [route](bool compare) {
          if (compare) {
            route->close(true);
          } else {
            route->dismiss();
          }
        });
        return koLayerHeightShare(body, 0.72);
      },
      options);
  const std::optional<QVariant> result = co_await std::move(shown);
  if (!result) co_return std::nullopt;
  co_return result->toBool();
}

// ---------------------------------------------------------------- take history

TakeHistoryBody::TakeHistoryBody(bool desktop, QList<PracticeTake> takes, std::int64_t storedBytes,
                                 TakeDeleteCallback deleteTake, QWidget *parent)
    : QWidget(parent),
      desktop_(desktop),
      takes_(std::move(takes)),
      storedBytes_(storedBytes),
      deleteTake_(std::move(deleteTake)) {
  setObjectName(QStringLiteral("take-history"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *column = new QVBoxLayout(this);
  // On the desktop the body sits inside a dialog that brings its own margins and title, so both
  // are left out here.
  column->setContentsMargins(desktop ? 0 : 20, desktop ? 0 : 12, desktop ? 0 : 20, 0);
  column->setSpacing(8);
  if (!desktop) {
    auto *title = new QLabel(QStringLiteral("录像历史 · 选择一条与参考对照"), this);
    title->setFont(theme.font(17, QFont::Bold));
    column->addWidget(title);
  }
  storage_ = new QLabel(this);
  storage_->setObjectName(QStringLiteral("take-history-storage"));
  storage_->setFont(theme.font(theme.bodySmall));
  storage_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  column->addWidget(storage_);
  auto *scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  list_ = new QWidget(scroll);
  list_->setAutoFillBackground(false);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(4);
  scroll->setWidget(list_);
  column->addWidget(scroll, 1);
  rebuild();
}

int TakeHistoryBody::bodyHeight() const { return takeHistoryDesktopHeight(int(takes_.size())); }

// Throws the rows away and makes them anew from takes_ and busy_, so no row has to be updated in
// place. It must run after each change of either one.
void TakeHistoryBody::rebuild() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  storage_->setText(takeHistoryStorageLine(storedBytes_, int(takes_.size())));
  while (QLayoutItem *item = listLayout_->takeAt(0)) {
    // deleteLater is needed because a click on a row's delete button leads here while that button
    // is still sending its signal; deleting the row at once would destroy the sender. The layout
    // item belongs to the caller after takeAt and is freed directly, and the stretch at the end
    // has no widget.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // These lists point to the removed rows and would dangle after their deletion.
  rows_.clear();
  deletes_.clear();
  if (takes_.isEmpty()) {
    auto *empty = new QLabel(QStringLiteral("还没有保存的录像"), list_);
    empty->setObjectName(QStringLiteral("take-history-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
    listLayout_->addWidget(empty, 1);
  }
  const int n = int(takes_.size());
  for (int i = 0; i < n; ++i) {
    const PracticeTake take = takes_.at(i);
    auto *row = new QPushButton(list_);
    row->setObjectName(QStringLiteral("take-history-row"));
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(60);
    row->setEnabled(!busy_);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 10px; background: transparent; }"
                                      "QPushButton:hover { background: %1; }")
                           .arg(theme.palette.selectedBackground.name()));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 6, 6);
    line->setSpacing(12);
    auto *lead = new QLabel(row);
    lead->setPixmap(koGlyphIcon(KoGlyph::Camera, 22, theme.palette.mutedText).pixmap(22, 22));
    // The labels let mouse events through, so a click on them counts as a click on the row. The
    // delete button does not, and keeps its own clicks.
    lead->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(lead);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *title = new QLabel(takeHistoryTitle(take, i, n), row);
    title->setObjectName(QStringLiteral("take-history-title"));
    title->setFont(theme.font(14, QFont::Medium));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *subtitle = new QLabel(takeHistorySubtitle(take), row);
    subtitle->setObjectName(QStringLiteral("take-history-subtitle"));
    subtitle->setFont(theme.font(theme.bodySmall));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    auto *remove = iconButton(KoGlyph::Delete, QStringLiteral("删除本条"), row, theme.palette.error);
    remove->setObjectName(QStringLiteral("take-history-delete"));
    remove->setEnabled(!busy_);
    // The index stays right because each change of takes_ remakes the rows together with their
    // captured indexes.
    connect(remove, &QToolButton::clicked, this, [this, i] { deleteAt(i); });
    line->addWidget(remove);
    auto *compare = new QLabel(row);
    compare->setPixmap(koGlyphIcon(KoGlyph::Compare, 20, theme.palette.mutedText).pixmap(20, 20));
    compare->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(compare);
    connect(row, &QPushButton::clicked, this, [this, take] {
      // The take was captured by value, so the signal carries the one this row was built from.
      if (!busy_) emit picked(take);
    });
    listLayout_->addWidget(row);
    rows_.append(row);
    deletes_.append(remove);
  }
  listLayout_->addStretch(1);
  // Recomputed on each rebuild, so the dialog's height follows the number of takes after a delete.
  if (desktop_) setFixedHeight(bodyHeight());
}

// Deletes one take at a time: busy_ is set before the first wait, so a second click returns at
// once. The list changes only when the callback answers true; false or an exception leaves it as
// it was.
QCoro::Task<void> TakeHistoryBody::deleteAt(int index) {
  const std::shared_ptr<bool> alive = alive_;
  if (busy_ || index < 0 || index >= takes_.size() || !deleteTake_) co_return;
  // A copy, since the take is needed again after the wait, when takes_ is filtered by its id.
  const PracticeTake take = takes_.at(index);
  busy_ = true;
  emit busyChanged(true);
  // The new rows are made while busy_ is set, which is what disables them during the delete.
  rebuild();
  bool removed = false;
  try {
    QCoro::Task<bool> deleting = deleteTake_(take);
    removed = co_await deleting;
  } catch (...) {
    qWarning() << "take history: the delete failed";
  }
  if (!*alive) co_return;
  if (removed) {
    // Filters by id and not by index: with ids a, b and c, deleting b keeps a and c in their
    // order.
    QList<PracticeTake> kept;
    for (const PracticeTake &t : takes_) {
      if (t.id() != take.id()) kept.append(t);
    }
    takes_ = kept;
  }
  // Has to be reset before the rebuild, or the new rows would come out disabled.
  busy_ = false;
  emit busyChanged(false);
  rebuild();
}

QCoro::Task<std::optional<PracticeTake>> showTakeHistorySheet(QWidget *context, TakeDeleteCallback deleteTake,
                                                              std::int64_t storedBytes, QList<PracticeTake> takes) {
  if (!context) co_return std::nullopt;
  // The route closes with a plain true, so the take itself travels through this shared slot, which
  // the builder and its handlers hold by copy.
  auto picked = std::make_shared<std::optional<PracticeTake>>();
  const bool desktop = usesDesktopPanels(context);
  std::optional<QVariant> result;
  if (desktop) {
    QCoro::Task<std::optional<QVariant>> shown = showKoModal(context, [=](KoModalRoute *route) -> QWidget * {
      auto *body = new TakeHistoryBody(true, takes, storedBytes, deleteTake);
      auto *closeAction = new QPushButton(QStringLiteral("关闭"));
      closeAction->setObjectName(QStringLiteral("take-history-close"));
      closeAction->setProperty("kind", QStringLiteral("text"));
      // Dismissing gives no result, so the caller gets none, the same as with no context.
      QObject::connect(closeAction, &QPushButton::clicked, route, [route] { route->dismiss(); });
      KoDialogOptions options;
      options.titleText = QStringLiteral("录像历史");
      options.content = body;
      options.actions = QList<QWidget *>{closeAction};
      options.maxWidth = 680;
      options.showClose = true;
      auto *dialog = new KoDialog(std::move(options));
      dialog->setObjectName(QStringLiteral("take-history-dialog"));
      // While a delete runs the dialog cannot be closed.
      route->setPopGuard([body] { return !body->busy(); });
      QObject::connect(body, &TakeHistoryBody::busyChanged, dialog, [dialog, closeAction](bool busy) {
        // The guard alone would leave buttons that seem to do nothing, so the close button is
        // disabled and the one in the title bar hidden until the delete ends.
        closeAction->setEnabled(!busy);
        if (dialog->closeButton()) dialog->closeButton()->setVisible(!busy);
      });
      QObject::connect(body, &TakeHistoryBody::picked, route, [route, picked](PracticeTake take) {
        *picked = take;
        // The slot is filled before the close, because closing ends the wait that then reads it.
        route->close(true);
      });
      return dialog;
    });
    result = co_await std::move(shown);
  } else {
    KoPanelOptions options;
    options.isScrollControlled = true;
    QCoro::Task<std::optional<QVariant>> shown = showKoPanelValue(
        context,
        [=](KoModalRoute *route) -> QWidget * {
          auto *body = new TakeHistoryBody(false, takes, storedBytes, deleteTake);
          // The panel adds no close button of its own here, so the guard is enough to hold it open
          // during a delete.
          route->setPopGuard([body] { return !body->busy(); });
          QObject::connect(body, &TakeHistoryBody::picked, route, [route, picked](PracticeTake take) {
            *picked = take;
            route->close(true);
          });
          return koLayerHeightShare(body, 0.65);
        },
        options);
    result = co_await std::move(shown);
  }
  if (!result) co_return std::nullopt;
  // A result exists only after a handler closed the route with true, and by then the slot holds
  // the take.
  co_return *picked;
}

// Only asks and returns the answer; it deletes nothing itself. The last three strings name the
// dialog and its two buttons.
QCoro::Task<bool> confirmDeleteTakeDialog(QWidget *context) {
  QCoro::Task<bool> asked = koConfirmDialog(context, {QStringLiteral("删除这条录像？"), QStringLiteral("仅删除本条跟拍录像，示范视频与其它录像保留。"),
                                                      QStringLiteral("删除"), true, QStringLiteral("take-delete-dialog"),
                                                      QStringLiteral("take-delete-cancel"), QStringLiteral("take-delete-confirm")});
  co_return co_await std::move(asked);
}
