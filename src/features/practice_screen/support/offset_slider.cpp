/*
 * Maps slider positions to seconds, ten steps to the second, and keeps tooltip and value text in
 * line with them. A user's move emits offsetMoved, while setOffset updates the display without
 * emitting, so an owner can feed the value back without a loop.
 */
#include "features/practice_screen/support/offset_slider.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_guard.h"

namespace {
constexpr int kSliderSteps = 20;  // per side: 0.1 s each
}  // namespace

OffsetSlider::OffsetSlider(QString captionText, QString key, QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto *caption = new QLabel(captionText, this);
  caption->setFont(currentKolvaneTheme().font(13, QFont::Medium));
  row->addWidget(caption);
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
  // Out-of-range input is clamped and the rest rounded to the nearest step: 0.26 becomes 3, -5
  // becomes -20.
  const int value = int(std::lround(std::clamp(seconds, -2.0, 2.0) * 10));
  // A handle the user is holding stays put; only the tooltip and text follow the new value.
  if (!slider_->isSliderDown() && slider_->value() != value) {
    // Without the blocker, setValue would run the valueChanged handler and emit offsetMoved.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(value);
  }
  slider_->setToolTip(QString::number(seconds, 'f', 2) + QStringLiteral("s"));
  text_->setText(offsetText(seconds));
}

QString OffsetSlider::offsetText(double seconds) {
  return (seconds >= 0 ? QStringLiteral("+") : QString()) + QString::number(seconds, 'f', 2) + QStringLiteral("s");
}
