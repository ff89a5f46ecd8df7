/*
 * Opens the panels, dialogs and notices of the practice features above one page and turns the way
 * each was closed into a typed answer. A builder lambda receives the route, creates the content
 * and connects its signals to the route's close or dismiss; the coroutine then resumes and reads
 * the result. Plans and annotations travel through a shared holder that is filled before the route
 * closes, while simple answers travel as the route's QVariant. If the page is gone when a method
 * is called, it shows nothing and gives the answer for no choice.
 */
#include "features/practice_screen/support/practice_feature_sheets.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/practice_screen/annotations/annotation_sheet.h"
#include "features/practice_screen/beats/bpm_picker_sheet.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/training/training_sheets.h"
#include "infrastructure/media/awaited_file_dialog.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_confirm_dialog.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_notice.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_spinner.h"

namespace {

KoPanelOptions scrollControlled() {
  KoPanelOptions options;
  options.isScrollControlled = true;
  return options;
}

}  // namespace

// The page is also the QObject parent, so this object is deleted with it at the latest.
PracticeFeatureSheets::PracticeFeatureSheets(QWidget *context) : QObject(context), context_(context) {}

QCoro::Task<std::optional<TrainingPlan>> PracticeFeatureSheets::trainingPlan(QList<PracticeSlot> usable,
                                                                             std::optional<TrainingPlan> plan) {
  if (!context_) co_return std::nullopt;
  // The closing value only says that a plan was accepted; the plan itself goes into this holder.
  // It is shared because the builder's slot writes it and the coroutine reads it after the panel
  // has closed.
  auto result = std::make_shared<std::optional<TrainingPlan>>();
  auto shown = showKoPanelValue(
      context_,
      [usable, plan, result](KoModalRoute *route) -> QWidget * {
        auto *sheet = new TrainingPlanSheet(usable, plan);
        // The route is the context object, so the connection ends with the route and the captured
        // pointer is not used after that.
        QObject::connect(sheet, &TrainingPlanSheet::cancelled, route, [route] { route->dismiss(); });
        QObject::connect(sheet, &TrainingPlanSheet::accepted, route, [route, result](TrainingPlan chosen) {
          *result = chosen;
          // Close only after the plan is stored: the waiting coroutine reads the holder once the
          // route has an answer.
          route->close(true);
        });
        return koLayerHeightShare(sheet, 0.8);
      },
      scrollControlled());
  const std::optional<QVariant> closed = co_await shown;
  // An empty answer means the panel went away without an accepted plan, so the holder is not
  // consulted.
  if (!closed) co_return std::nullopt;
  co_return *result;
}

// Nothing is returned from the matrix. The panel works on its own copy of the pack and is given
// onCycle for changes, so awaiting this method only tells the caller that the panel has closed.
QCoro::Task<void> PracticeFeatureSheets::progressMatrix(DancePack pack, CycleMark onCycle) {
  if (!context_) co_return;
  KoPanelOptions options = scrollControlled();
  // The colour is read once, when the panel opens.
  options.backgroundColor = currentKolvaneTheme().palette.surface;
  options.cornerRadius = 12;
  auto shown = showKoPanelValue(
      context_,
      [pack, onCycle](KoModalRoute *route) -> QWidget * {
        auto *sheet = new ProgressMatrixSheet(pack, onCycle);
        QObject::connect(sheet, &ProgressMatrixSheet::closeRequested, route, [route] { route->dismiss(); });
        return sheet;
      },
      options);
  co_await shown;
}

QCoro::Task<std::optional<double>> PracticeFeatureSheets::bpmPanel(std::optional<double> initialBpm, Analyze onAnalyze) {
  if (!context_) co_return std::nullopt;
  // A guarded copy for the sheet's notice callback. Capturing this copy instead of the object
  // keeps the callback independent of this object's lifetime, and a message that arrives after the
  // page is gone is dropped.
  QPointer<QWidget> context = context_;
  KoPanelOptions options = scrollControlled();
  options.cornerRadius = 16;
  auto shown = showKoPanelValue(
      context_,
      [initialBpm, onAnalyze, context](KoModalRoute *route) -> QWidget * {
        auto *sheet = new BpmPickerSheet(initialBpm, onAnalyze, [context](QString text) {
          if (context) showKoNotice(context, text, std::nullopt, 4000);
        });
        QObject::connect(sheet, &BpmPickerSheet::cancelled, route, [route] { route->dismiss(); });
        // The number itself is the closing value: 120 comes back as 120.0, and the -1 that stands
        // for clearing comes back as a value too, so it stays distinct from the empty answer of a
        // cancel.
        QObject::connect(sheet, &BpmPickerSheet::chosen, route, [route](double value) { route->close(value); });
        return sheet;
      },
      options);
  const std::optional<QVariant> value = co_await shown;
  if (!value || !value->canConvert<double>()) co_return std::nullopt;
  co_return value->toDouble();
}

QCoro::Task<EightCountSetupChoice> PracticeFeatureSheets::eightCountSetup() {
  if (!context_) co_return EightCountSetupChoice::cancel;
  auto shown = showKoModal(context_, [](KoModalRoute *route) -> QWidget * {
    auto *cancel = koButton(KoButtonRole::Text, QStringLiteral("取消"), QStringLiteral("eight-setup-cancel"));
    auto *bpm = koButton(KoButtonRole::Text, QStringLiteral("先设 BPM"), QStringLiteral("eight-setup-bpm"));
    auto *count1 = koButton(KoButtonRole::Filled, QStringLiteral("用当前位置当「1」"), QStringLiteral("eight-setup-count1"));
    // Each button closes with a short text that is compared again after the await. Change a text
    // here and in the comparison together, or the button will count as cancel.
    QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(QStringLiteral("cancel")); });
    QObject::connect(bpm, &QPushButton::clicked, route, [route] { route->close(QStringLiteral("bpm")); });
    QObject::connect(count1, &QPushButton::clicked, route, [route] { route->close(QStringLiteral("count1")); });
    KoDialogOptions options;
    options.titleText = QStringLiteral("开启 8 拍循环");
    options.contentText = QStringLiteral(
        "街舞按「8 拍」练：需要 BPM（歌有多快）+ 数拍口令里的「1」落在视频哪一秒。\n\n"
        "「1」= 口令 1-2-3-4-5-6-7-8 的起点，不是减一，也不是视频第 1 秒。\n"
        "不是换背景音乐。「导入节拍」可跳过手填 BPM。");
    options.actions = QList<QWidget *>{cancel, bpm, count1};
    options.maxWidth = kKolvaneMetrics.dialogMaxWidth;
    options.showClose = true;
    return new KoDialog(std::move(options));
  });
  const std::optional<QVariant> value = co_await shown;
  // A dialog closed without a value matches neither comparison below and ends as cancel, just like
  // the cancel button.
  const QString choice = value ? value->toString() : QString();
  if (choice == QStringLiteral("bpm")) co_return EightCountSetupChoice::bpm;
  if (choice == QStringLiteral("count1")) co_return EightCountSetupChoice::count1;
  co_return EightCountSetupChoice::cancel;
}

QCoro::Task<std::optional<QString>> PracticeFeatureSheets::chooseBeatsFile() {
  if (!context_) co_return std::nullopt;
  // The window is the dialog's parent, so the dialog cannot outlive it.
  auto *dialog = new QFileDialog(context_->window());
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // Both spellings are listed because name filters can be case-sensitive. The filter looks at
  // names only; the content of the chosen file is not checked here.
  dialog->setNameFilter(QStringLiteral("JSON (*.json *.JSON)"));
  co_return co_await chosenThroughFileDialog(dialog);
}

std::function<void()> PracticeFeatureSheets::showAnalysisProgress() {
  // Still a callable function, so the caller can run the closer without testing it first.
  if (!context_) return [] {};
  // Shared by the builder, which fills in the route, and the returned closer. The inner guarded
  // pointer turns null when the route is destroyed, so calling the closer late or twice does
  // nothing.
  auto route = std::make_shared<QPointer<KoModalRoute>>();
  // The result is not awaited: the method returns while the dialog is up, and the caller decides
  // when it ends.
  showKoModal(
      context_,
      [route](KoModalRoute *r) -> QWidget * {
        *route = r;
        auto *body = new QWidget;
        auto *row = new QHBoxLayout(body);
        row->addWidget(new KoSpinner(24, body));
        row->addWidget(koBodyLabel(QStringLiteral("正在分析视频节拍…\n抽音频估 BPM（约十几秒；不改数拍的「1」）"), body), 1);
        KoDialogOptions options;
        options.content = body;
        options.maxWidth = kKolvaneMetrics.dialogMaxWidth;
        return new KoDialog(std::move(options));
      },
      false);
  return [route] {
    if (*route) (*route)->dismiss();
  };
}

QCoro::Task<void> PracticeFeatureSheets::annotations(AnnotationSheetRequest request) {
  if (!context_) co_return;
  QPointer<QWidget> context = context_;
  // The captures of a coroutine lambda live in the lambda object, not in the coroutine. They are
  // therefore read only before the await; afterwards just the locals `closed` and `made` are used.
  // Keep to this when adding code after the await, and likewise in the two lambdas below.
  auto editor = [context, request](std::optional<PracticeAnnotation> annotation)
      -> QCoro::Task<std::optional<PracticeAnnotation>> {
    auto made = std::make_shared<std::optional<PracticeAnnotation>>();
    if (!context) co_return std::nullopt;
    const bool isNew = !annotation;
    auto shown = showKoModal(context, [annotation, request, made, isNew](KoModalRoute *route) -> QWidget * {
      auto *form = new AnnotationEditor(annotation, request.positionMs, request.durationMs, request.sourceId);
      auto *cancel = koButton(KoButtonRole::Text, QStringLiteral("取消"), QStringLiteral("annotation-editor-cancel"));
      auto *save = koButton(KoButtonRole::Filled, QStringLiteral("保存"), QStringLiteral("annotation-editor-save"));
      QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->dismiss(); });
      // Save only asks the form to submit. The dialog closes on the form's submitted signal, so it
      // stays open as long as the form does not emit one.
      QObject::connect(save, &QPushButton::clicked, form, [form] { form->submit(); });
      QObject::connect(form, &AnnotationEditor::submitted, route, [route, made](PracticeAnnotation a) {
        *made = a;
        route->close(true);
      });
      KoDialogOptions options;
      options.titleText = isNew ? QStringLiteral("添加人工标注") : QStringLiteral("编辑标注");
      options.content = form;
      options.actions = QList<QWidget *>{cancel, save};
      options.maxWidth = kKolvaneMetrics.dialogMaxWidth;
      options.showClose = true;
      return new KoDialog(std::move(options));
    });
    const std::optional<QVariant> closed = co_await shown;
    if (!closed) co_return std::nullopt;
    co_return *made;
  };
  auto confirm = [context]() -> QCoro::Task<bool> {
    QCoro::Task<bool> asked = koConfirmDialog(context, {QStringLiteral("删除这条标注？"), QStringLiteral("只删除标注，不删除视频。"),
                                                        QStringLiteral("删除"), false, {}, QStringLiteral("annotation-delete-cancel"),
                                                        QStringLiteral("annotation-delete-confirm")});
    co_return co_await std::move(asked);
  };
  auto choosePath = [context]() -> QCoro::Task<std::optional<QString>> {
    if (!context) co_return std::nullopt;
    auto *dialog = new QFileDialog(context->window(), AnnotationSheetModel::kExportTitle);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Turning this option off keeps the question before an existing file is replaced.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    // Added only when the typed name has no suffix: "moves" becomes "moves.csv", while "moves.txt"
    // stays as it is.
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->selectFile(AnnotationSheetModel::kExportFileName);
    co_return co_await chosenThroughFileDialog(dialog);
  };
  // Created without a parent; the builder below hands it to the sheet, which then deletes it. The
  // three lambdas give the model its dialogs, so it needs no widget of its own for them.
  auto *model = new AnnotationSheetModel(request, editor, confirm, choosePath);
  auto shown = showKoPanelValue(
      context_,
      [model](KoModalRoute *route) -> QWidget * {
        auto *sheet = new AnnotationSheet(model);
        model->setParent(sheet);
        // There are two ways out, and the model decides both: going back asks backCloses, while
        // the sheet's own close request asks canClose and is ignored when that says no.
        route->setPopGuard([model] { return model->backCloses(); });
        QObject::connect(sheet, &AnnotationSheet::closeRequested, route, [route, model] {
          if (model->canClose()) route->close(true);
        });
        return koLayerHeightShare(sheet, 0.85);
      },
      scrollControlled());
  co_await shown;
}

void PracticeFeatureSheets::snackbar(QString text, std::chrono::milliseconds duration) {
  // The notice takes its duration as a plain int in milliseconds, so 4000 ms is passed on as 4000.
  // Without a page the text is dropped.
  if (context_) showKoNotice(context_, text, std::nullopt, int(duration.count()));
}
