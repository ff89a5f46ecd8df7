#pragma once
// The three-step guide to practising. It opens from the home screen (with a button that
// leads to the import page), from the settings page and from the practice screen.
#include <functional>

#include <QStringList>
#include <QWidget>
#include <QCoroTask>

class UsageGuideSheet : public QWidget {
  Q_OBJECT
 public:
  struct Section {
    QString title;
    QStringList lines;
  };
  static const QString kLead;
  static QList<Section> sections();
  static Section advancedSection();

  // Opens the guide as a panel over the context's window and returns when it closes.
  // Its button closes the guide and then runs `onImport` when one is given.
  static QCoro::Task<void> show(QWidget *context, std::function<void()> onImport = {});
  // The label of the bottom button.
  static QString buttonLabel(bool withImport);

  // The content of the panel; `done` runs when the bottom button is pressed, `close`
  // when the close button is.
  UsageGuideSheet(bool withImport, std::function<void()> done, std::function<void()> close, QWidget *parent = nullptr);
};
