#pragma once
// The confirmation before something is removed or changed for good: a dialog with a
// title, a text and a row of choices, shown modally over a screen.
#include <optional>

#include <QList>
#include <QString>
#include <QWidget>
#include <QCoroTask>

#include "ui/widgets/ko_button.h"

struct KoChoice {
  QString label;
  QString word;  // what the dialog answers; empty: the choice dismisses it
  KoButtonRole role = KoButtonRole::Text;
  QString name;  // the button's object name
};

struct KoChoiceQuestion {
  QString title;
  QString text;
  QList<KoChoice> choices;  // in order, left to right
  QString name;             // the dialog's object name; empty leaves it unset
};

// The chosen choice's word; nothing when the dialog was dismissed (a choice without a
// word, the close button, Escape or a click beside it) or the context is gone.
QCoro::Task<std::optional<QString>> koChoiceDialog(QWidget *context, KoChoiceQuestion question);

struct KoConfirmation {
  QString title;
  QString text;
  QString confirmLabel;
  bool destructive = true;  // the confirm button in the error colour; otherwise filled
  QString name;             // object names of the dialog and of its two buttons
  QString cancelName;
  QString confirmName;
};

// Cancel and confirm; true when confirmed.
QCoro::Task<bool> koConfirmDialog(QWidget *context, KoConfirmation confirmation);
