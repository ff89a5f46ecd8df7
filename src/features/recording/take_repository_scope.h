#pragma once
// Hands the one take repository down to the screens. The scope is placed as a child of
// (or is) an ancestor of the screens' widgets; `of` finds the nearest one above an object.
#include <QObject>

class TakeRepository;

class TakeRepositoryScope : public QObject {
  Q_OBJECT
 public:
  // The repository is not owned; it outlives the scope.
  explicit TakeRepositoryScope(TakeRepository *repository, QObject *parent = nullptr);

  TakeRepository *repository() const { return repository_; }
  // Tells `repositoryChanged` only when a different instance is handed in.
  void setRepository(TakeRepository *repository);

  // The repository of the nearest scope that is `context`, one of its ancestors, or a
  // direct child of one of them. std::logic_error when there is none.
  static TakeRepository &of(const QObject *context);
  static TakeRepository *maybeOf(const QObject *context);

 signals:
  void repositoryChanged();

 private:
  TakeRepository *repository_;
};
