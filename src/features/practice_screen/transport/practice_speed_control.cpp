/*
 * Shows the practice speed and turns presses into requests to the owner. The minus, plus and
 * normal buttons go straight to apply(), while the value button goes through edit(), which waits
 * for the dialog of askPracticeSpeed() and then calls apply() too. apply() marks the control busy,
 * awaits the owner's callback and lifts the busy mark again. It does not store the new speed:
 * speed_ changes in setSpeed(), so the figure moves when the owner passes the result back. Both
 * coroutines can resume after the widget is gone and check for that first.
 */
#include "features/practice_screen/transport/practice_speed_control.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/support/practice_text.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_notice.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_spinner.h"

namespace {

constexpr const PracticeScreenMetrics &M = kPracticeMetrics;

const QString kChangeFailed = QStringLiteral("速度切换未能完成，请重试");

}  // namespace

PracticeSpeedControl::PracticeSpeedControl(double speed, ChangeCallback onChanged, bool enabled, QWidget *parent)
    : QFrame(parent), speed_(speed), onChanged_(std::move(onChanged)), enabled_(enabled) {
  setObjectName(QStringLiteral("practice-speed-control"));
  setAccessibleName(QStringLiteral("练习速度"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  setStyleSheet(QStringLiteral("#practice-speed-control { background: %1; border-radius: %2px; }")
                    .arg(practiceColour(M.speedBox).name())
                    .arg(M.speedBoxRadius));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(0);

  // Created without a parent; adding it to the row hands it to this frame, because the layout was
  // installed on the frame.
  minus_ = koIconButton(KoIconButtonRole::Control, KoGlyph::Minus, QStringLiteral("速度减慢5个百分点"), M.speedStepIcon, QStringLiteral("practice-speed-minus"));
  // The returned task is dropped on purpose: a QCoro task starts running at once and carries on
  // without its handle. Near the limit the request can fall outside the range, as 27 - 5 = 22
  // does, and speedForPercent() is relied on to settle that.
  connect(minus_, &QToolButton::clicked, this, [this] { apply(percent() - kStep); });
  row->addWidget(minus_);

  value_ = new QPushButton;
  value_->setObjectName(QStringLiteral("practice-speed-value"));
  value_->setProperty("kind", QStringLiteral("text"));
  value_->setMinimumSize(M.speedValueMinWidth, M.speedValueMinHeight);
  value_->setLayoutDirection(Qt::RightToLeft);  // the drop-down arrow after the number
  value_->setIconSize(QSize(14, 14));
  value_->setCursor(Qt::PointingHandCursor);
  value_->setToolTip(QStringLiteral("选择练习速度"));
  // A child of the value button and in no layout, so that it can lie over the button's face;
  // refresh() positions it by hand.
  spinner_ = new KoSpinner(M.speedSpinner, value_);
  spinner_->hide();
  connect(value_, &QPushButton::clicked, this, [this] { edit(); });
  row->addWidget(value_);

  plus_ = koIconButton(KoIconButtonRole::Control, KoGlyph::Plus, QStringLiteral("速度加快5个百分点"), M.speedStepIcon, QStringLiteral("practice-speed-plus"));
  connect(plus_, &QToolButton::clicked, this, [this] { apply(percent() + kStep); });
  row->addWidget(plus_);

  auto *divider = new QFrame;
  divider->setFixedSize(1, M.speedDividerHeight);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.palette.lines.name()));
  row->addSpacing(4);
  row->addWidget(divider, 0, Qt::AlignVCenter);
  row->addSpacing(4);

  normal_ = new QPushButton(QStringLiteral("原速"));
  normal_->setObjectName(QStringLiteral("practice-speed-normal"));
  normal_->setProperty("kind", QStringLiteral("text"));
  normal_->setCursor(Qt::PointingHandCursor);
  connect(normal_, &QPushButton::clicked, this, [this] { apply(100); });
  row->addWidget(normal_);

  refresh();
}

int PracticeSpeedControl::percent() const { return speedPercent(speed_); }

void PracticeSpeedControl::setSpeed(double speed) {
  // Exact comparison is enough, as the aim is to skip redraws when the owner passes the same
  // number again.
  if (speed == speed_) return;
  speed_ = speed;
  refresh();
}

void PracticeSpeedControl::setAcceptsChanges(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  refresh();
}

void PracticeSpeedControl::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

// The one place that turns speed_, enabled_ and busy_ into widget state; each setter ends here.
// Minus goes dead at the minimum and plus at the maximum, while the normal button stays enabled
// even at 100 %.
void PracticeSpeedControl::refresh() {
  const int p = percent();
  const bool on = usable();
  minus_->setEnabled(on && p > kMinSpeedPercent);
  plus_->setEnabled(on && p < kMaxSpeedPercent);
  value_->setEnabled(on);
  normal_->setEnabled(on);
  if (busy_) {
    value_->setText(QString());
    value_->setIcon(QIcon());
    // Centred anew each time, because the button's width can differ from the last time the spinner
    // was shown.
    spinner_->move((value_->width() - M.speedSpinner) / 2, (value_->height() - M.speedSpinner) / 2);
    spinner_->show();
  } else {
    spinner_->hide();
    const KolvanePalette &palette = currentKolvaneTheme().palette;
    QIcon arrow;
    arrow.addPixmap(koGlyphIcon(KoGlyph::ChevronDown, 14, palette.primary).pixmap(14, 14), QIcon::Normal);
    // An explicit disabled pixmap gives the arrow the theme's muted colour; without it Qt would
    // derive a greyed one from the normal pixmap.
    arrow.addPixmap(koGlyphIcon(KoGlyph::ChevronDown, 14, palette.mutedText).pixmap(14, 14), QIcon::Disabled);
    value_->setIcon(arrow);
    value_->setText(QString::number(p) + QStringLiteral("%"));
  }
  // Set in both branches, so assistive tools can still read the percentage while the face shows
  // just the spinner.
  value_->setAccessibleName(QStringLiteral("练习速度 ") + QString::number(p) + QStringLiteral("%"));
}

QCoro::Task<void> PracticeSpeedControl::apply(int requested) {
  // Also stops a second press: busy_ is true while the first change is awaited, so the later call
  // ends here.
  if (!usable()) co_return;
  const std::optional<double> next = speedForPercent(requested, speed_);
  if (!next) co_return;
  // Taken before the first suspension. The widget may be destroyed during the await, and
  // afterwards no member may be touched until this pointer has been checked.
  QPointer<PracticeSpeedControl> self = this;
  // A copy in the coroutine's own frame keeps the function and its captures alive even if the
  // widget, and onChanged_ with it, is destroyed while the change runs.
  ChangeCallback callback = onChanged_;
  setBusy(true);
  bool failed = false;
  try {
    if (callback) {
      QCoro::Task<void> change = callback(*next);
      co_await std::move(change);
    }
  } catch (...) {
    // Just records the failure, whether the callback threw at once or its task did later. The
    // notice needs a living widget, so it waits for the check below; the exception does not travel
    // on to the caller.
    failed = true;
  }
  if (!self) co_return;
  if (failed) showKoNotice(this, kChangeFailed, std::nullopt, int(M.noticeDuration.count()));
  // Needed after failure as well as success, or the control would stay locked. After a failure
  // speed_ is unchanged, so the old percentage comes back.
  setBusy(false);
}

QCoro::Task<void> PracticeSpeedControl::edit() {
  if (!usable()) co_return;
  QPointer<PracticeSpeedControl> self = this;
  QCoro::Task<std::optional<int>> asking = askPracticeSpeed(this, percent());
  const std::optional<int> chosen = co_await std::move(asking);
  // The owner may have withdrawn permission while the dialog was open, so enabled_ is tested
  // again. A change started in the meantime is caught by the usable() test in apply().
  if (!self || !chosen || !enabled_) co_return;
  QCoro::Task<void> applying = apply(*chosen);
  co_await std::move(applying);
}

QCoro::Task<std::optional<int>> askPracticeSpeed(QWidget *context, int start) {
  // Shared by the slider handler and the confirm handler, which run after the builder lambda has
  // returned. Clamping keeps label and slider in agreement: a start of 140 opens at 125 in both.
  auto value = std::make_shared<int>(std::clamp(start, kMinSpeedPercent, kMaxSpeedPercent));
  QCoro::Task<std::optional<QVariant>> shown = showKoModal(context, [value](KoModalRoute *route) -> QWidget * {
    const KolvaneTheme &theme = currentKolvaneTheme();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(koBodyLabel(QStringLiteral("拖动选速度，点「应用速度」生效。")));
    auto *shownValue = new QLabel(QString::number(*value) + QStringLiteral("%"));
    shownValue->setObjectName(QStringLiteral("practice-speed-dialog-value"));
    shownValue->setFont(theme.font(M.speedDialogValueSize, QFont::DemiBold));
    shownValue->setAlignment(Qt::AlignCenter);
    column->addWidget(shownValue);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("practice-speed-slider"));
    slider->setRange(kMinSpeedPercent, kMaxSpeedPercent);
    slider->setSingleStep(1);
    slider->setPageStep(PracticeSpeedControl::kStep);
    slider->setValue(*value);
    slider->setMinimumHeight(36);
    slider->setAccessibleName(QString::number(*value) + QStringLiteral("%"));
    // Connected after setValue(), so the opening value does not pass through here; that is why the
    // label and accessible name are filled in by hand above.
    QObject::connect(slider, &QSlider::valueChanged, slider, [value, shownValue, slider](int now) {
      *value = now;
      shownValue->setText(QString::number(now) + QStringLiteral("%"));
      slider->setAccessibleName(QString::number(now) + QStringLiteral("%"));
      slider->setToolTip(QString::number(now) + QStringLiteral("%"));
    });
    column->addWidget(slider);

    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("practice-speed-cancel"));
    cancel->setProperty("kind", QStringLiteral("text"));
    QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->dismiss(); });
    auto *confirm = new QPushButton(QStringLiteral("应用速度"));
    confirm->setObjectName(QStringLiteral("practice-speed-apply"));
    // Closes with the number, while cancel dismisses the route without one. That difference is
    // what the code after the await tells apart.
    QObject::connect(confirm, &QPushButton::clicked, route, [route, value] { route->close(*value); });

    KoDialogOptions options;
    options.titleText = QStringLiteral("找到跟得上的速度");
    options.content = content;
    options.actions = QList<QWidget *>{cancel, confirm};
    options.maxWidth = M.dialogMaxWidth;
    options.showClose = true;
    auto *dialog = new KoDialog(std::move(options));
    dialog->setObjectName(QStringLiteral("practice-speed-dialog"));
    return dialog;
  });
  const std::optional<QVariant> result = co_await std::move(shown);
  // No result means the dialog was left without applying. The conversion test keeps a value that
  // is no number from turning into 0 %.
  if (!result || !result->canConvert<int>()) co_return std::nullopt;
  co_return result->toInt();
}
