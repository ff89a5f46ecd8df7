#pragma once
// The questions and notices of the library screens, behind an interface so the
// screens' behaviour runs without widgets.
#include <optional>

#include <QString>
#include <QStringList>
#include <QCoroTask>

struct DeletePackQuestion {
  QString text;
  // Each choice's label and the word it answers with, in order; "取消" first.
  struct Choice {
    QString label;
    QString word;  // empty: answers with no word
    bool destructive = false;
  };
  QList<Choice> choices;
};

class LibraryPrompts {
 public:
  virtual ~LibraryPrompts() = default;
  // The rename dialog on `title`: the text of the field when saved, none otherwise.
  virtual QCoro::Task<std::optional<QString>> askRename(QString title) = 0;
  // The delete dialog: the chosen word, none when cancelled or closed.
  virtual QCoro::Task<std::optional<QString>> askDelete(DeletePackQuestion question) = 0;
  // A transient notice of 4 seconds.
  virtual void notify(QString text) = 0;
};
