/*
 * Asks a question in a modal dialog and hands the answer back through a coroutine. Each button
 * closes the route with its word or dismisses it, and the awaiting code turns the route's result
 * into an optional string. The yes-or-no form is a two-choice question built on top of that.
 */
#include "ui/widgets/ko_confirm_dialog.h"

#include <QPointer>
#include <QPushButton>
#include <QVariant>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_overlay.h"

QCoro::Task<std::optional<QString>> koChoiceDialog(QWidget *context, KoChoiceQuestion question) {
  if (!context) co_return std::nullopt;
  QCoro::Task<std::optional<QVariant>> shown = showKoModal(context, [question](KoModalRoute *route) -> QWidget * {
    QList<QWidget *> actions;
    for (const KoChoice &choice : question.choices) {
      // Made without a parent; the dialog's action bar adopts the buttons.
      QPushButton *button = koButton(choice.role, choice.label, choice.name);
      const QString word = choice.word;
      // The route is the connection's context, so the handler is dropped when the route is
      // destroyed.
      QObject::connect(button, &QPushButton::clicked, route, [route, word] {
        if (word.isEmpty()) {
          route->dismiss();
        } else {
          route->close(word);
        }
      });
      actions.append(button);
    }
    KoDialogOptions options;
    options.titleText = question.title;
    options.contentText = question.text;
    options.actions = actions;
    options.maxWidth = kKolvaneMetrics.dialogMaxWidth;
    options.showClose = true;
    auto *dialog = new KoDialog(std::move(options));
    // Replaces the default object name that the KoDialog constructor sets.
    if (!question.name.isEmpty()) dialog->setObjectName(question.name);
    return dialog;
  });
  const std::optional<QVariant> answer = co_await std::move(shown);
  // A dismissed dialog gives no value, and a value that is not a string counts as dismissed too.
  if (!answer || answer->typeId() != QMetaType::QString) co_return std::nullopt;
  co_return answer->toString();
}

QCoro::Task<bool> koConfirmDialog(QWidget *context, KoConfirmation confirmation) {
  KoChoiceQuestion question;
  question.title = confirmation.title;
  question.text = confirmation.text;
  question.name = confirmation.name;
  question.choices = {
      {QStringLiteral("取消"), {}, KoButtonRole::Text, confirmation.cancelName},
      {confirmation.confirmLabel, QStringLiteral("confirm"),
       confirmation.destructive ? KoButtonRole::Destructive : KoButtonRole::Filled, confirmation.confirmName}};
  QCoro::Task<std::optional<QString>> asked = koChoiceDialog(context, std::move(question));
  const std::optional<QString> answer = co_await std::move(asked);
  // Cancel has an empty word and so dismisses; the only word that can come back is "confirm", and
  // having an answer at all means yes.
  co_return answer.has_value();
}
