/*
 * Asks the user something over the practice screen and returns the answer through a coroutine. For
 * the modals composed here, a builder lambda creates the widgets and wires the buttons to close
 * the route with a value, which the method translates after co_await. An empty optional counts as
 * no answer. Edits made inside a dialog travel separately, in a shared_ptr held by both the
 * coroutine and the signal handlers. Plain messages go out as notices that nobody waits for.
 */
#include "features/practice_screen/support/practice_dialogs.h"

#include <memory>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "features/practice_screen/transport/loop_range_sheet.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/support/practice_text.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_confirm_dialog.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_notice.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_panel_rows.h"

namespace {

constexpr const PracticeScreenMetrics &M = kPracticeMetrics;

const QString kNameHint = QStringLiteral("副歌 / 难点1 …");

// The label is made without a parent, so the caller has to put it into a layout or parent it.
// Wrapping lets long text grow downwards instead of widening the dialog.
QLabel *mutedLine(const QString &text, const QString &name = {}) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *label = new QLabel(text);
  if (!name.isEmpty()) label->setObjectName(name);
  label->setFont(theme.font(13));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.palette.mutedText.name()));
  label->setWordWrap(true);
  return label;
}

// The one place that sets the width limit and close button for the relocate, slot and rename
// dialogs, so a change here reaches all three.
KoDialog *dialog(const QString &title, QWidget *content, QList<QWidget *> actions, const QString &name) {
  KoDialogOptions options;
  options.titleText = title;
  options.content = content;
  options.actions = std::move(actions);
  options.maxWidth = M.dialogMaxWidth;
  options.showClose = true;
  auto *d = new KoDialog(std::move(options));
  d->setObjectName(name);
  return d;
}

// Tests whether the point is set, not its value: 0 ms is a real point and prints as a time, and
// only an unset one gives the dash.
QString pointText(const std::optional<std::int64_t> &ms) { return ms ? practiceTime(*ms) : QStringLiteral("—"); }

// "A 00:12 · B 00:20", or "当前未设 A/B" when neither is set.
QString currentAbText(const SlotDialogRequest &r, const QString &prefix) {
  // The prefix is left out here, since there is nothing to save. With only A set at 12 s and the
  // prefix "将保存 ", the line below gives "将保存 A 00:12 · B —".
  if (!r.currentAMs && !r.currentBMs) return QStringLiteral("当前未设 A/B");
  return prefix + QStringLiteral("A ") + pointText(r.currentAMs) + QStringLiteral(" · B ") + pointText(r.currentBMs);
}

}  // namespace

QCoro::Task<bool> PracticeDialogs::askRelocateVideo(QString message) {
  // A QPointer turns null when its widget is destroyed, so a screen that is already gone ends the
  // call here with the same answer as a refusal.
  QPointer<QWidget> context = context_;
  if (!context) co_return false;
  QCoro::Task<std::optional<QVariant>> shown = showKoModal(context, [message](KoModalRoute *route) -> QWidget * {
    auto *cancel = koButton(KoButtonRole::Text, QStringLiteral("取消"), QStringLiteral("relocate-cancel"));
    // The route is the connection's context object, so the handler is dropped with the route and
    // can't call close on a dead one.
    QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(false); });
    auto *choose = koButton(KoButtonRole::Filled, QStringLiteral("选择文件"), QStringLiteral("relocate-choose"));
    QObject::connect(choose, &QPushButton::clicked, route, [route] { route->close(true); });
    auto *body = koBodyLabel(message);
    body->setWordWrap(true);
    return dialog(QStringLiteral("重新定位示范视频"), body, {cancel, choose}, QStringLiteral("relocate-dialog"));
  });
  const std::optional<QVariant> result = co_await std::move(shown);
  // True only if the modal ended with the value of the choose button; cancel and an ending without
  // a value both give false.
  co_return result && result->toBool();
}

QCoro::Task<std::optional<SlotDialogResult>> PracticeDialogs::editSlot(SlotDialogRequest request) {
  QPointer<QWidget> context = context_;
  if (!context) co_return std::nullopt;
  // Shared because the handlers below write to it from widgets whose lifetime is not tied to this
  // coroutine. It starts with the proposed name and speed, so fields the user never touches come
  // back unchanged.
  auto result = std::make_shared<SlotDialogResult>();
  result->name = request.proposedName;
  result->speed = request.proposedSpeed;
  QCoro::Task<std::optional<QVariant>> shown = showKoModal(context, [request, result](KoModalRoute *route) -> QWidget * {
    const KolvaneTheme &theme = currentKolvaneTheme();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("slot-dialog-content"));
    content->setMinimumWidth(M.slotDialogContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *intro = koBodyLabel(request.isNew ? QStringLiteral("把当前 A/B 存下来，之后点段名即可跳入。")
                                            : QStringLiteral("可改名称、默认速度，或用当前 A/B 覆盖。"));
    intro->setWordWrap(true);
    column->addWidget(intro);

    column->addWidget(mutedLine(QStringLiteral("练习段名称")));
    auto *name = new QLineEdit(request.proposedName);
    name->setObjectName(QStringLiteral("slot-name"));
    name->setPlaceholderText(kNameHint);
    name->setAccessibleName(QStringLiteral("练习段名称"));
    // Stored on every edit exactly as typed, neither trimmed nor checked, so the returned name can
    // be empty.
    QObject::connect(name, &QLineEdit::textChanged, name, [result](const QString &t) { result->name = t; });
    column->addWidget(name);
    // The field has no parent or window yet, so focus is requested from the event loop after the
    // builder has returned. With the field as context, the call is dropped if the field is deleted
    // first.
    QTimer::singleShot(0, name, [name] { name->setFocus(); });

    column->addWidget(mutedLine(QStringLiteral("默认速度（跳入时应用，可选）")));
    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("slot-speed-chips"));
    auto *flow = new QHBoxLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(6);
    // On the dialog's surface the chips carry a hairline, or the unselected ones vanish.
    chips->setStyleSheet(QStringLiteral("QPushButton[kind=\"chip\"] { padding: 6px 10px; border: 1px solid %1; }"
                                        "QPushButton[kind=\"chip\"]:checked { border-color: %2; }")
                             .arg(theme.palette.lines.name(), theme.palette.selectedBackground.name()));
    auto *group = new QButtonGroup(chips);
    // Clicking the checked chip keeps it checked; going back to no speed needs the first chip.
    group->setExclusive(true);
    // Capturing by reference is fine because addChip runs only inside this builder. The clicked
    // handler outlives it and therefore copies result and speed.
    auto addChip = [&](const QString &label, std::optional<double> speed) {
      auto *chip = new QPushButton(label);
      chip->setObjectName(QStringLiteral("slot-speed-chip"));
      chip->setProperty("kind", QStringLiteral("chip"));
      chip->setCheckable(true);
      chip->setCursor(Qt::PointingHandCursor);
      // Speeds are doubles, so they match within 0.001: a stored 0.7504 selects a 0.75 chip, 0.77
      // does not. If no chip matches, none is checked and the proposed speed stays in the result
      // until one is clicked.
      const bool selected = speed ? (result->speed && std::abs(*result->speed - *speed) < 0.001) : !result->speed;
      chip->setChecked(selected);
      QObject::connect(chip, &QPushButton::clicked, chip, [result, speed] { result->speed = speed; });
      group->addButton(chip);
      flow->addWidget(chip);
    };
    addChip(QStringLiteral("不指定"), std::nullopt);
    for (double speed : practiceSlotSpeeds()) addChip(practiceSpeed(speed), speed);
    flow->addStretch(1);
    column->addWidget(chips);

    // With captureAb the line announces what will be saved and there is no checkbox, so
    // overwriteAb keeps its initial value. Otherwise the user opts in, with the current and the
    // stored points shown below for comparison.
    if (request.captureAb) {
      column->addWidget(mutedLine(currentAbText(request, QStringLiteral("将保存 ")), QStringLiteral("slot-ab-line")));
    } else {
      auto *overwrite = new QCheckBox(QStringLiteral("用当前 A/B 覆盖本段"));
      overwrite->setObjectName(QStringLiteral("slot-overwrite-ab"));
      overwrite->setFont(theme.font(theme.bodyMedium));
      QObject::connect(overwrite, &QCheckBox::toggled, overwrite, [result](bool on) { result->overwriteAb = on; });
      column->addWidget(overwrite);
      column->addWidget(mutedLine(currentAbText(request, QString()), QStringLiteral("slot-ab-line")));
      // The stored line hangs on A: with A alone at 12 s it ends after "A 00:12", and a B without
      // an A is not shown.
      if (request.storedAMs) {
        QString stored = QStringLiteral("本段已存 A ") + practiceTime(*request.storedAMs);
        if (request.storedBMs) stored += QStringLiteral(" – B ") + practiceTime(*request.storedBMs);
        column->addWidget(mutedLine(stored, QStringLiteral("slot-stored-line")));
      }
    }

    QList<QWidget *> actions;
    // A new section has nothing stored to delete, so the button appears only when editing.
    if (!request.isNew) {
      auto *remove = koButton(KoButtonRole::Destructive, QStringLiteral("删除"), QStringLiteral("slot-delete"));
      // This closes the dialog without a second question; confirmDeleteSlot is a separate step for
      // the caller. The word must match the comparison after co_await, as an unknown one is taken
      // as cancel.
      QObject::connect(remove, &QPushButton::clicked, route, [route] { route->close(QStringLiteral("delete")); });
      actions.append(remove);
    }
    auto *cancel = koButton(KoButtonRole::Text, QStringLiteral("取消"), QStringLiteral("slot-cancel"));
    QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(QStringLiteral("cancel")); });
    actions.append(cancel);
    auto *save = koButton(KoButtonRole::Filled, request.isNew ? QStringLiteral("保存练习段") : QStringLiteral("保存"), QStringLiteral("slot-save"));
    // Only the word passes through the route; name, speed and overwrite choice are already in the
    // shared result.
    QObject::connect(save, &QPushButton::clicked, route, [route] { route->close(QStringLiteral("save")); });
    // Return after typing the name saves, as in the rename dialog.
    QObject::connect(name, &QLineEdit::returnPressed, route, [route] { route->close(QStringLiteral("save")); });
    actions.append(save);
    return dialog(request.isNew ? QStringLiteral("存成练习段") : QStringLiteral("编辑练习段"), content, actions,
                  QStringLiteral("slot-dialog"));
  });
  const std::optional<QVariant> chosen = co_await std::move(shown);
  // An ending without a value returns nullopt, while the cancel button returns a result whose
  // action is cancel. Callers have to treat both as no change.
  if (!chosen) co_return std::nullopt;
  const QString word = chosen->toString();
  if (word == QStringLiteral("save")) {
    result->action = SlotDialogResult::Action::save;
  } else if (word == QStringLiteral("delete")) {
    result->action = SlotDialogResult::Action::remove;
  } else {
    // The result still holds whatever was typed or picked before cancelling, so the action must be
    // checked before any other field is used.
    result->action = SlotDialogResult::Action::cancel;
  }
  co_return *result;
}

QCoro::Task<bool> PracticeDialogs::confirmDeleteSlot(QString name) {
  // The braces fill the options by position, so adding or moving a field in that struct shifts the
  // values given here.
  QCoro::Task<bool> asked = koConfirmDialog(context_, {QStringLiteral("删除练习段"), QStringLiteral("确定删除「") + name + QStringLiteral("」？"),
                                                       QStringLiteral("删除"), true, QStringLiteral("slot-delete-dialog"),
                                                       QStringLiteral("slot-delete-cancel"), QStringLiteral("slot-delete-confirm")});
  co_return co_await std::move(asked);
}

QCoro::Task<std::optional<QString>> PracticeDialogs::renameSlot(QString name) {
  QPointer<QWidget> context = context_;
  if (!context) co_return std::nullopt;
  // Starts as the old name, so confirming without an edit returns that name rather than nullopt.
  auto text = std::make_shared<QString>(name);
  QCoro::Task<std::optional<QVariant>> shown = showKoModal(context, [text](KoModalRoute *route) -> QWidget * {
    auto *field = new QLineEdit(*text);
    field->setObjectName(QStringLiteral("slot-rename-field"));
    field->setPlaceholderText(kNameHint);
    QObject::connect(field, &QLineEdit::textChanged, field, [text](const QString &now) { *text = now; });
    QTimer::singleShot(0, field, [field] {
      field->setFocus();
      // With the old name selected, the first key typed replaces it.
      field->selectAll();
    });
    auto *cancel = koButton(KoButtonRole::Text, QStringLiteral("取消"), QStringLiteral("slot-rename-cancel"));
    QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(false); });
    auto *confirm = koButton(KoButtonRole::Filled, QStringLiteral("确定"), QStringLiteral("slot-rename-confirm"));
    QObject::connect(confirm, &QPushButton::clicked, route, [route] { route->close(true); });
    QObject::connect(field, &QLineEdit::returnPressed, route, [route] { route->close(true); });
    return dialog(QStringLiteral("重命名练习段"), field, {cancel, confirm}, QStringLiteral("slot-rename-dialog"));
  });
  const std::optional<QVariant> result = co_await std::move(shown);
  // Cancelling and an ending without a value are not told apart here: both discard the typed text.
  if (!result || !result->toBool()) co_return std::nullopt;
  co_return *text;
}

QCoro::Task<std::optional<QString>> PracticeDialogs::slotActions(QString name) {
  QPointer<QWidget> context = context_;
  if (!context) co_return std::nullopt;
  QCoro::Task<std::optional<QString>> shown = showKoPanel<QString>(context, [name](KoModalRoute *route) -> QWidget * {
    const KolvanePalette &tones = currentKolvaneTheme().palette;
    // The last string of a row is the word the caller gets, so "edit", "rename" and "delete" have
    // to match what it compares against. The cancel row carries an empty value.
    return koPanelRows(route,
                       {
                           {KoGlyph::Rename, tones.mutedText, QStringLiteral("编辑「") + name + QStringLiteral("」"), {},
                            QStringLiteral("edit")},
                           {KoGlyph::Rename, tones.mutedText, QStringLiteral("重命名"), {}, QStringLiteral("rename")},
                           {KoGlyph::Delete, tones.error, QStringLiteral("删除"), {}, QStringLiteral("delete")},
                           {std::nullopt, tones.mainText, QStringLiteral("取消"), {}, {}},
                       },
                       {QStringLiteral("slot-actions-panel"), QStringLiteral("slot-actions-row"), 8});
  });
  const std::optional<QString> word = co_await std::move(shown);
  co_return word;
}

QCoro::Task<std::optional<std::pair<std::int64_t, std::int64_t>>> PracticeDialogs::editLoopRange(LoopRangeRequest request) {
  QPointer<QWidget> context = context_;
  if (!context) co_return std::nullopt;
  QCoro::Task<std::optional<LoopRangeResult>> shown =
      LoopRangeSheet::show(context, request.durationMs, request.startMs, request.endMs, request.currentMs);
  const std::optional<LoopRangeResult> range = co_await std::move(shown);
  // The sheet's result is passed on unchanged, which requires LoopRangeResult to stay convertible
  // to the pair in the signature.
  co_return range;
}

void PracticeDialogs::notify(QString text) {
  if (context_) showKoNotice(context_, text);
}

// The answer has three states: empty, false and true. Testing the optional itself only tells
// whether there was an answer, so callers must also look at the value inside.
QCoro::Task<std::optional<bool>> PracticeDialogs::reviewFollow(QString videoPath, bool canCompare) {
  QPointer<QWidget> context = context_;
  if (!context) co_return std::nullopt;
  QCoro::Task<std::optional<bool>> shown = showFollowReviewSheet(context, videoPath, canCompare, players_);
  co_return co_await std::move(shown);
}

QCoro::Task<std::optional<PracticeTake>> PracticeDialogs::takeHistory(TakeHistoryRequest request) {
  QPointer<QWidget> context = context_;
  if (!context) co_return std::nullopt;
  QCoro::Task<std::optional<PracticeTake>> shown =
      showTakeHistorySheet(context, std::move(request.deleteTake), request.storedBytes, std::move(request.takes));
  co_return co_await std::move(shown);
}

QCoro::Task<bool> PracticeDialogs::confirmDeleteTake() {
  QPointer<QWidget> context = context_;
  // No screen means no consent, so the take is kept.
  if (!context) co_return false;
  QCoro::Task<bool> asking = confirmDeleteTakeDialog(context);
  co_return co_await std::move(asking);
}

void PracticeDialogs::snack(QString text, std::chrono::milliseconds duration, QString actionLabel,
                            std::function<void()> action) {
  if (!context_) return;
  // An action needs both a label and a callable: a button with an empty std::function would throw
  // when pressed. If either is missing, the text appears as a plain notice for the given duration.
  if (actionLabel.isEmpty() || !action) {
    showKoNotice(context_, text, std::nullopt, int(duration.count()));
    return;
  }
  // With an action the notice waits for the user.
  constexpr int kUntilUsed = 24 * 60 * 60 * 1000;
  // The duration argument is ignored on this path. The constant comes to 86,400,000 ms, well
  // within the range of an int.
  showKoNotice(context_, text, KoNoticeAction{actionLabel, std::move(action)}, kUntilUsed);
}
