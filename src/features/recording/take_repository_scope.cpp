/*
 * Finds the take repository for an object by climbing its parent chain, looking at each level
 * first at the object itself and then at its direct children.
 */
#include "features/recording/take_repository_scope.h"

#include <stdexcept>

TakeRepositoryScope::TakeRepositoryScope(TakeRepository *repository, QObject *parent)
    : QObject(parent), repository_(repository) {}

void TakeRepositoryScope::setRepository(TakeRepository *repository) {
  if (repository == repository_) return;
  repository_ = repository;
  emit repositoryChanged();
}

TakeRepository *TakeRepositoryScope::maybeOf(const QObject *context) {
  for (const QObject *object = context; object; object = object->parent()) {
    // A scope holding a null repository does not end the search, so one further up can still
    // supply it.
    if (auto *scope = qobject_cast<const TakeRepositoryScope *>(object); scope && scope->repository_) {
      return scope->repository_;
    }
    const auto *child = object->findChild<TakeRepositoryScope *>(QString(), Qt::FindDirectChildrenOnly);
    if (child && child->repository_) return child->repository_;
  }
  return nullptr;
}

TakeRepository &TakeRepositoryScope::of(const QObject *context) {
  // Turns a failed search into an exception, so callers never receive a null reference.
  TakeRepository *repository = maybeOf(context);
  if (!repository) throw std::logic_error("No TakeRepositoryScope found above this object");
  return *repository;
}
