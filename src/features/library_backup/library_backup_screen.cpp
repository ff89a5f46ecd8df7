/*
 * Builds the backup page once and then only mirrors LibraryBackupState into it. Button clicks
 * start tasks on the state, the state emits its changed signal, and refresh() rereads everything
 * it shows, so the widgets hold no decisions of their own. When the state needs an answer from the
 * user it asks through the prompts object, which opens the file dialog or the restore
 * confirmation.
 */
#include "features/library_backup/library_backup_screen.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/run_detached.h"
#include "infrastructure/media/awaited_file_dialog.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_app_bar.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_confirm_dialog.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_label.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_page.h"

namespace {

struct BackupScreenMetrics {
  int maxColumnWidth = kKolvaneMetrics.columnMaxWidth;
  int pageMargin = 20;
  int headingSize = 20;
  int bodySize = 14;
  qreal bodyLineHeight = 1.5;
  int gapAfterHeading = 8;
  int gapBeforeButtons = 20;
  int gapBetweenButtons = 10;
  int gapBeforeLines = 16;
  int gapBetweenLines = 8;
  int previewGap = 16;
  int previewHeadingSize = 16;
  int progressHeight = 4;
  int progressCycleMs = 1500;
};
// Being constexpr, this needs every default above to be a compile-time constant, columnMaxWidth
// included.
constexpr BackupScreenMetrics kM;

const KolvanePalette &colours() { return currentKolvaneTheme().palette; }

// An indeterminate linear progress bar: a primary segment sliding over a line-coloured track.
class LinearProgress : public QWidget {
 public:
  LinearProgress() {
    setFixedHeight(kM.progressHeight);
    timer_.setInterval(16);
    // Each tick only asks for a repaint; the position comes from the clock, so late or dropped
    // ticks make the bar jerk but never slow it down.
    QObject::connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
  }

 protected:
  // The timer runs only while the bar is shown, so an idle page causes no repaints. refresh()
  // starts and stops it simply by changing the bar's visibility.
  void showEvent(QShowEvent *) override { timer_.start(); }
  void hideEvent(QHideEvent *) override { timer_.stop(); }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), colours().lines);
    // The share of the current cycle that has passed, from 0 up to but not including 1: 2,250 ms
    // elapsed leaves 750 of 1,500, so 0.5.
    const qreal t = (clock_.elapsed() % kM.progressCycleMs) / qreal(kM.progressCycleMs);
    const qreal span = width() * 0.35;
    // The segment starts just outside the left edge and ends just past the right one, so the jump
    // back to the start is not seen. With a width of 400 the span is 140, and x runs from -140
    // through 130 at half time towards 400.
    const qreal x = -span + t * (width() + span);
    p.fillRect(QRectF(x, 0, span, height()), colours().primary);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
};

// Without an argument the colour is an invalid QColor, which is what the status line and the three
// preview lines pass on.
KolvaneTextStyle bodyStyle(QColor colour = {}) {
  return {kM.bodySize, QFont::Normal, 0, kM.bodyLineHeight, colour};
}

// A line that names a long path may wrap after any of its separators.
QString breakableAtSeparators(QString text) { return text.replace(QLatin1Char('/'), QStringLiteral("/\u200B")); }

}  // namespace

// The open dialog for an archive and the restore confirmation on the window's overlay.
class LibraryBackupScreen::Prompts : public LibraryBackupPrompts {
 public:
  // The state shares ownership of this object, so the widget is held through a QPointer, which
  // turns null if the widget is destroyed first.
  explicit Prompts(QWidget *context) : context_(context) {}

  QCoro::Task<std::optional<QString>> chooseArchive() override {
    auto *dialog = new QFileDialog(context_ ? context_->window() : nullptr);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowTitle(QStringLiteral("选择 Kolvane 备份"));
    dialog->setNameFilter(QStringLiteral("Kolvane 备份 (*.kolvanebackup)"));
    co_return co_await chosenThroughFileDialog(dialog);
  }

  QCoro::Task<bool> confirmRestore(QString text) override {
    QPointer<QWidget> context = context_;
    // With the page gone there is nothing to ask on, and the answer counts as a refusal, so no
    // restore starts unconfirmed.
    if (!context) co_return false;
    QCoro::Task<bool> asked = koConfirmDialog(context, {QStringLiteral("恢复这份备份？"), text, QStringLiteral("开始恢复"), false, {},
                                                        QStringLiteral("backup-restore-cancel"), QStringLiteral("backup-restore-start")});
    co_return co_await std::move(asked);
  }

 private:
  QPointer<QWidget> context_;
};

// Every widget that refresh() touches must be created here before the first call to it. Texts that
// depend on the state start out empty and are filled there.
LibraryBackupScreen::LibraryBackupScreen(LibraryBackupDeps deps, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("library-backup-screen"));
  const KolvaneTheme &theme = currentKolvaneTheme();
  // Prompts supplied by the caller take precedence; the dialogs above are only the default.
  std::shared_ptr<LibraryBackupPrompts> prompts = deps.prompts ? deps.prompts : std::make_shared<Prompts>(this);
  state_ = new LibraryBackupState(deps.repository, deps.host, std::move(prompts), std::move(deps.reload), this);

  bar_ = new KoAppBar(QStringLiteral("备份与恢复"));

  const KoPageBody body = makeKoPageBody(kM.maxColumnWidth, kM.pageMargin);
  QVBoxLayout *column = body.column;

  column->addWidget(koLabel(QStringLiteral("把练习库带走"), {kM.headingSize, QFont::DemiBold, 0, 0, {}}));
  column->addSpacing(kM.gapAfterHeading);
  column->addWidget(koLabel(QStringLiteral("备份包含素材、自拍录像、练习进度和备注，不包含播放缓存或模型。"
                                           "文件包含私人视频，请保存到你信任的位置。"),
                            bodyStyle(theme.palette.secondaryText)));
  column->addSpacing(kM.gapBeforeButtons);

  export_ = koButton(KoButtonRole::Operation, KoGlyph::Save, kExportLabel);
  export_->setObjectName(QStringLiteral("backup-export"));
  // A click handler cannot await, so the task is handed to runDetached together with a text naming
  // the operation. The other buttons do the same.
  connect(export_, &QPushButton::clicked, this, [this] { runDetached(state_->exportBackup(), QStringLiteral("backup export")); });
  column->addWidget(export_, 0, Qt::AlignLeft);
  column->addSpacing(kM.gapBetweenButtons);
  choose_ = koButton(KoButtonRole::OperationOutlined, KoGlyph::Restore, QStringLiteral("选择备份并预览"));
  choose_->setObjectName(QStringLiteral("backup-choose"));
  connect(choose_, &QPushButton::clicked, this, [this] { runDetached(state_->choose(), QStringLiteral("choosing a backup")); });
  column->addWidget(choose_, 0, Qt::AlignLeft);

  progress_ = new LinearProgress;
  progress_->setObjectName(QStringLiteral("backup-progress"));
  progress_->setContentsMargins(0, 0, 0, 0);
  column->addSpacing(kM.gapBeforeLines);
  column->addWidget(progress_);
  status_ = koLabel(QString(), bodyStyle());
  status_->setObjectName(QStringLiteral("backup-status"));
  // The gap is a margin of the label, not spacing in the column, so it disappears with the label
  // when that is hidden. Spacing items would stay and leave a hole.
  status_->setContentsMargins(0, kM.gapBetweenLines, 0, 0);
  column->addWidget(status_);
  error_ = koLabel(QString(), bodyStyle(theme.palette.error));
  error_->setObjectName(QStringLiteral("backup-error"));
  error_->setContentsMargins(0, kM.gapBetweenLines, 0, 0);
  column->addWidget(error_);
  kept_ = koLabel(QString(), bodyStyle(theme.palette.secondaryText));
  kept_->setObjectName(QStringLiteral("backup-kept-copies"));
  kept_->setContentsMargins(0, kM.gapBetweenLines, 0, 0);
  column->addWidget(kept_);

  preview_ = new QWidget;
  preview_->setObjectName(QStringLiteral("backup-preview"));
  auto *previewColumn = new QVBoxLayout(preview_);
  // The gap above the preview likewise belongs to the container, which refresh() shows or hides as
  // a whole with its heading, lines and restore button.
  previewColumn->setContentsMargins(0, kM.previewGap, 0, 0);
  previewColumn->setSpacing(kM.gapBetweenLines);
  auto *divider = new QFrame;
  divider->setFrameShape(QFrame::NoFrame);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.palette.lines.name()));
  previewColumn->addWidget(divider);
  previewColumn->addSpacing(kM.gapBetweenLines);
  previewColumn->addWidget(koLabel(QStringLiteral("恢复预览"), {kM.previewHeadingSize, QFont::DemiBold, 0, 0, {}}));
  // These labels are matched by position with the state's previewLines(), so their order here is
  // the order on screen.
  for (int i = 0; i < 3; ++i) {
    QLabel *line = koLabel(QString(), bodyStyle());
    previewLines_.append(line);
    previewColumn->addWidget(line);
  }
  previewRemark_ = koLabel(QString(), bodyStyle(theme.palette.secondaryText));
  previewRemark_->setObjectName(QStringLiteral("backup-preview-remark"));
  previewColumn->addWidget(previewRemark_);
  previewColumn->addSpacing(kM.gapBetweenLines);
  restore_ = koButton(KoButtonRole::Operation, KoGlyph::Restore, QStringLiteral("恢复到当前练习库"));
  restore_->setObjectName(QStringLiteral("backup-restore"));
  connect(restore_, &QPushButton::clicked, this, [this] { runDetached(state_->restore(), QStringLiteral("restoring a backup")); });
  previewColumn->addWidget(restore_, 0, Qt::AlignLeft);
  column->addWidget(preview_);
  // The stretch takes up spare height, which keeps the content at the top of a tall window.
  column->addStretch(1);
  layoutKoPage(this, bar_, body.scroll);

  // Connected before initialize() starts, so a change it reports at once is not missed. The direct
  // refresh() puts the widgets into a valid state without waiting for a signal.
  connect(state_, &LibraryBackupState::changed, this, &LibraryBackupScreen::refresh);
  refresh();
  runDetached(state_->initialize(), QStringLiteral("opening the backup page"));
}

QStringList LibraryBackupScreen::previewTexts() const {
  QStringList texts;
  // isHidden() looks at the widget's own flag, so the result does not depend on the page being on
  // screen, as isVisible() would.
  if (preview_->isHidden()) return texts;
  // Collects accessible names instead of label texts. All three lines are included even when
  // empty, while the remark is added only when shown, so a preview gives three or four entries.
  for (QLabel *line : previewLines_) texts << line->accessibleName();
  if (!previewRemark_->isHidden()) texts << previewRemark_->accessibleName();
  return texts;
}

// Safe to call repeatedly, because each property is set from the state and nothing is accumulated.
void LibraryBackupScreen::refresh() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  const bool busy = state_->isBusy();
  // While an operation runs, the app bar offers no way back.
  bar_->setBackVisible(!busy);
  export_->setText(state_->exportLabel());
  export_->setEnabled(state_->canStart());
  choose_->setEnabled(state_->canStart());
  progress_->setVisible(busy);
  status_->setVisible(state_->status().has_value());
  // A missing value becomes an empty text, so a hidden label keeps no message from an earlier
  // operation.
  setKoLabelText(status_, state_->status().value_or(QString()), bodyStyle());
  error_->setVisible(state_->error().has_value());
  // The break marks go only into the displayed copy; the text held by the state stays as it is.
  setKoLabelText(error_, breakableAtSeparators(state_->error().value_or(QString())), bodyStyle(theme.palette.error));
  const QStringList kept = state_->keptCopyLines();
  kept_->setVisible(!kept.isEmpty());
  setKoLabelText(kept_, breakableAtSeparators(kept.join(QLatin1Char('\n'))), bodyStyle(theme.palette.secondaryText));
  const bool hasPreview = state_->preview().has_value();
  preview_->setVisible(hasPreview);
  if (hasPreview) {
    const QStringList lines = state_->previewLines();
    // Both bounds are checked, so a list shorter or longer than the three labels cannot cause an
    // access past either end.
    for (int i = 0; i < previewLines_.size() && i < lines.size(); ++i) setKoLabelText(previewLines_[i], lines[i], bodyStyle());
    const QString remark = state_->previewRemark();
    previewRemark_->setVisible(!remark.isEmpty());
    setKoLabelText(previewRemark_, remark, bodyStyle(theme.palette.secondaryText));
  }
  // Set outside the preview branch, so the button follows canRestore() even while its container is
  // hidden.
  restore_->setEnabled(state_->canRestore());
}
