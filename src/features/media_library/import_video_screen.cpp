/*
 * Builds the page for adding a practice video and keeps it in step with an ImportVideoState.
 * Clicks and typing go to the state; its changed signal leads to refresh(), which sets visibility,
 * enabling and texts anew from the state. The constructor creates all widgets before it connects
 * that signal and calls refresh() once for the first look. When the state reports a finished pack,
 * finish() leaves the page through the PageNavigator.
 */
#include "features/media_library/import_video_screen.h"

#include <cmath>

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/run_detached.h"
#include "features/media_library/media_library_screen.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_label.h"
#include "ui/widgets/page_navigator.h"

namespace {

// Looked up on each call, so the painted widgets use the theme current at that paint, while the
// labels built in the constructor get their colours there.
const KolvanePalette &colours() { return currentKolvaneTheme().palette; }

// The app bar: page background, back arrow and title.
class AppBar : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colours().pageBackground); }
};

// The intro card: surface colour, a 1-pixel line-coloured border, corners 12.
class IntroCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so the rectangle is drawn in by half a pixel. At a width
    // of 100 the outline runs from 0.5 to 99.5 and the line covers exactly the first and last
    // pixel columns.
    p.setPen(QPen(colours().lines, 1));
    p.setBrush(colours().surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

// A white turning arc, 18 by 18 with a stroke of 2, for the busy save button.
class ButtonSpinner : public QWidget {
 public:
  // Needs a parent, since it installs its filter there. No layout holds the spinner, so it follows
  // the button's resize events itself, and it lets mouse events through to the button.
  explicit ButtonSpinner(QWidget *parent) : QWidget(parent) {
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(16);
    QObject::connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
    parent->installEventFilter(this);
  }

 protected:
  // Stays centred on the button.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
    }
    // False passes the event on, so the button still handles its own resize.
    return false;
  }
  // The timer runs only while the spinner is shown, so a hidden one causes no repaints.
  void showEvent(QShowEvent *) override { timer_.start(); }
  void hideEvent(QHideEvent *) override { timer_.stop(); }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // t runs from 0 to 1 in 1.4 seconds. The span grows from 40 degrees at t = 0 to 270 at t = 0.5
    // and shrinks again.
    const qreal t = (clock_.elapsed() % 1400) / 1400.0;
    const qreal span = 40 + 230 * (0.5 - 0.5 * std::cos(2 * M_PI * t));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, and negative angles run clockwise. The arc is
    // centred on -540 * t: at t = 0.5 it starts at -270 - 135 = -405 degrees and spans 270.
    p.drawArc(QRectF(1, 1, 16, 16), int((-540.0 * t - span / 2) * 16), int(span * 16));
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
};

}  // namespace

ImportVideoScreen::ImportVideoScreen(ImportVideoDeps deps, QWidget *parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("import-video-screen"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, colours().pageBackground);
  setPalette(pal);
  const KolvaneTheme &theme = currentKolvaneTheme();
  // The callback may arrive after the page was closed, so it holds a QPointer, which turns null
  // with the page, instead of a plain this.
  QPointer<ImportVideoScreen> guard = this;
  state_ = new ImportVideoState(deps_.packs, deps_.picker, [guard](DancePack pack) {
    if (guard) guard->finish(pack);
  }, this);

  auto *bar = new AppBar;
  bar->setFixedHeight(theme.toolbarHeight);
  auto *barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 0, 16, 0);
  barRow->setSpacing(8);
  back_ = new QToolButton;
  back_->setObjectName(QStringLiteral("import-back"));
  back_->setIcon(koGlyphIcon(KoGlyph::Back, 22, theme.palette.mainText));
  back_->setIconSize(QSize(22, 22));
  back_->setToolTip(QStringLiteral("返回"));
  connect(back_, &QToolButton::clicked, this, [this] {
    // Leaving is refused while the state is busy, in addition to refresh() disabling the button.
    if (state_->isBusy()) return;
    if (PageNavigator *navigator = PageNavigator::of(this)) navigator->pop();
  });
  barRow->addWidget(back_);
  barRow->addWidget(koLabel(QStringLiteral("添加练习视频"), {17, QFont::DemiBold, 0, 0, theme.palette.mainText}));
  barRow->addStretch(1);

  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);

  auto *card = new IntroCard;
  auto *cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(20, 20, 20, 20);
  cardColumn->setSpacing(0);
  cardColumn->addWidget(koLabel(QStringLiteral("选一段你想跟着练的视频"), {16, QFont::DemiBold, 0, 0, {}}));
  cardColumn->addSpacing(12);
  const QString steps[] = {QStringLiteral("选择老师示范或已有的舞蹈视频"), QStringLiteral("名称会自动填好，也可以自己改"),
                           QStringLiteral("添加后直接开始练习")};
  // The bound is the number of texts in steps, so the two must change together. The number stays
  // at the top of its row when the text, which takes the remaining width, wraps.
  for (int i = 0; i < 3; ++i) {
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(koLabel(QString::number(i + 1) + QStringLiteral("."), {14, QFont::DemiBold, 0, 0, theme.palette.primary}),
                   0, Qt::AlignTop);
    row->addWidget(koLabel(steps[i], {14, QFont::Normal, 0, 1.4, {}}), 1);
    cardColumn->addLayout(row);
    cardColumn->addSpacing(8);
  }
  cardColumn->addWidget(koLabel(QStringLiteral("刚开始学，建议选有讲解、全身清楚的基础动作视频。视频和练习记录保存在本机。"),
                                {13, QFont::Normal, 0, 1.4, theme.palette.mutedText}));
  picked_ = koLabel(QString(), {13, QFont::Normal, 0, 0, theme.palette.primary});
  picked_->setObjectName(QStringLiteral("import-picked"));
  picked_->setWordWrap(true);
  picked_->setContentsMargins(0, 12, 0, 0);  // the gap goes with the line
  cardColumn->addWidget(picked_);
  column->addWidget(card);
  column->addSpacing(16);

  pick_ = new QPushButton(QStringLiteral("选择视频"));
  pick_->setObjectName(QStringLiteral("import-pick"));
  pick_->setIcon(koGlyphIcon(KoGlyph::VideoFile, 18, Qt::white));
  pick_->setIconSize(QSize(18, 18));
  pick_->setCursor(Qt::PointingHandCursor);
  column->addWidget(pick_, 0, Qt::AlignLeft);
  // Starts the same pick as the button above. refresh() shows one of the two, depending on whether
  // a video is already chosen.
  repick_ = new QPushButton(QStringLiteral("换一个视频"));
  repick_->setObjectName(QStringLiteral("import-repick"));
  repick_->setProperty("kind", QStringLiteral("outlined"));
  repick_->setCursor(Qt::PointingHandCursor);
  column->addWidget(repick_, 0, Qt::AlignLeft);
  for (QPushButton *button : {pick_, repick_}) {
    connect(button, &QPushButton::clicked, this, [this] { runDetached(state_->pick(), QStringLiteral("picking a video")); });
  }

  // Caption, field and the gap above them share one widget, so hiding it leaves no empty space in
  // the column.
  nameBlock_ = new QWidget;
  auto *nameColumn = new QVBoxLayout(nameBlock_);
  nameColumn->setContentsMargins(0, 12, 0, 0);
  nameColumn->setSpacing(6);
  nameColumn->addWidget(koLabel(QStringLiteral("视频名称（可选）"), {12, QFont::Normal, 0, 0, theme.palette.mutedText}));
  name_ = new QLineEdit;
  name_->setObjectName(QStringLiteral("import-name"));
  name_->setPlaceholderText(QStringLiteral("视频名称（可选）"));
  name_->setAccessibleName(QStringLiteral("视频名称（可选）"));
  // textEdited reports only the user's typing. With textChanged, the setText() in refresh() would
  // also be sent back to the state.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) { state_->setName(text); });
  nameColumn->addWidget(name_);
  column->addWidget(nameBlock_);

  error_ = koLabel(QString(), {13, QFont::Normal, 0, 0, theme.palette.error});
  error_->setObjectName(QStringLiteral("import-error"));
  error_->setWordWrap(true);
  error_->setContentsMargins(0, 12, 0, 0);
  column->addWidget(error_);

  save_ = new QPushButton(QStringLiteral("添加并开始练习"));
  save_->setObjectName(QStringLiteral("import-save"));
  save_->setCursor(Qt::PointingHandCursor);
  // The disabled rule repeats the normal colours, so the button keeps its look while busy. The
  // single arg() fills both %1 places.
  save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 14px 18px; }"
                                      "QPushButton:disabled { background: %1; color: white; }")
                           .arg(theme.palette.primary.name()));
  connect(save_, &QPushButton::clicked, this, [this] { runDetached(state_->save(), QStringLiteral("importing a video")); });
  spinner_ = new ButtonSpinner(save_);
  // Holds the 24-pixel gap above the button. refresh() reaches it as the parent of save_ and hides
  // both together.
  auto *saveBlock = new QWidget;
  auto *saveColumn = new QVBoxLayout(saveBlock);
  saveColumn->setContentsMargins(0, 24, 0, 0);
  saveColumn->addWidget(save_);
  column->addWidget(saveBlock);
  column->addStretch(1);

  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  // Has to come after setWidget(), which turns the automatic background on. With it off here and
  // on the viewport, the page's own background shows through.
  content->setAutoFillBackground(false);

  auto *page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(bar);
  page->addWidget(scroll, 1);

  connect(state_, &ImportVideoState::changed, this, &ImportVideoScreen::refresh);
  // Touches nearly all widgets made above, so it can only run once they exist.
  refresh();
}

// isHidden() looks at the spinner's own setting, so the answer does not depend on the page being
// on screen.
bool ImportVideoScreen::showsSpinner() const { return !spinner_->isHidden() && save_->text().isEmpty(); }

void ImportVideoScreen::refresh() {
  const bool busy = state_->isBusy();
  const bool hasPick = state_->pickedPath().has_value();
  back_->setEnabled(!busy);
  const KolvaneTheme &theme = currentKolvaneTheme();
  // The path is only dereferenced when there is one. Without a pick the label keeps its old text
  // but is hidden.
  if (hasPick) {
    setKoLabelText(picked_, QStringLiteral("已选：") + QFileInfo(*state_->pickedPath()).fileName(),
                   {13, QFont::Normal, 0, 0, theme.palette.primary});
  }
  picked_->setVisible(hasPick);
  pick_->setVisible(!hasPick);
  pick_->setEnabled(!busy);
  repick_->setVisible(hasPick);
  repick_->setEnabled(!busy);
  nameBlock_->setVisible(hasPick);
  name_->setEnabled(!busy);
  // setText() moves the cursor to the end. While the user types, the state usually has the same
  // text already, and the comparison leaves the cursor where it is.
  if (name_->text() != state_->name()) name_->setText(state_->name());
  const std::optional<QString> &error = state_->error();
  error_->setVisible(error.has_value());
  setKoLabelText(error_, error.value_or(QString()), {13, QFont::Normal, 0, 0, theme.palette.error});
  save_->parentWidget()->setVisible(hasPick);
  save_->setVisible(hasPick);
  save_->setEnabled(!busy);
  save_->setText(busy ? QString() : QStringLiteral("添加并开始练习"));
  spinner_->setVisible(busy);
  // The spinner's filter only reacts to a resize, so it is also centred here for a button whose
  // size did not change.
  spinner_->move((save_->width() - spinner_->width()) / 2, (save_->height() - spinner_->height()) / 2);
  // Without its text the button could shrink. The layout has not yet run again at this point, so
  // height() still gives the height from before, which becomes the minimum.
  if (busy) save_->setMinimumHeight(save_->height());
}

// Does nothing when the page is not inside a navigator. With a practice factory the new page takes
// this one's place, so going back from it does not return to the import; without one the page just
// closes.
void ImportVideoScreen::finish(const DancePack &pack) {
  PageNavigator *navigator = PageNavigator::of(this);
  if (!navigator) return;
  if (deps_.practice) {
    navigator->replaceTop(deps_.practice(pack.id(), false));
  } else {
    navigator->pop();
  }
}
