#pragma once
// Hands the one LocalPackRepository down to the screens. The app places the scope as a
// child of an outer widget; everything below that widget finds it with of().
#include <functional>

#include <QObject>
#include <QPointer>

class LocalPackRepository;

class PackRepositoryScope : public QObject {
  Q_OBJECT
 public:
  // The scope does not own the repository; it forwards its changed() signal.
  PackRepositoryScope(LocalPackRepository *repository, QObject *parent);

  LocalPackRepository &repository() const;

  // The repository of the nearest scope that is `context`, a direct child of `context`
  // or of one of its ancestors. `onChange`, when given, then runs after every change of
  // the repository for as long as `context` lives. std::logic_error when there is no
  // scope above.
  static LocalPackRepository &of(QObject *context, std::function<void()> onChange = {});
  static PackRepositoryScope *find(QObject *context);

 signals:
  void changed();

 private:
  QPointer<LocalPackRepository> repository_;
};
