/*
 * Lets code deep in the object tree reach the repository by walking up its parents, and relays the
 * repository's change signal. The repository is held through a QPointer, so asking for it after
 * its destruction throws instead of using a dead object.
 */
#include "features/media_library/pack_repository_scope.h"

#include <stdexcept>

#include "features/media_library/local_pack_repository.h"

PackRepositoryScope::PackRepositoryScope(LocalPackRepository *repository, QObject *parent)
    : QObject(parent), repository_(repository) {
  connect(repository, &LocalPackRepository::changed, this, &PackRepositoryScope::changed);
}

LocalPackRepository &PackRepositoryScope::repository() const {
  if (!repository_) throw std::logic_error("PackRepositoryScope: the repository is gone");
  return *repository_;
}

PackRepositoryScope *PackRepositoryScope::find(QObject *context) {
  for (QObject *object = context; object; object = object->parent()) {
    if (auto *scope = qobject_cast<PackRepositoryScope *>(object)) return scope;
    // Only direct children are searched at each level; a full search would also find scopes in
    // sibling branches, which do not lie above the context.
    if (auto *scope = object->findChild<PackRepositoryScope *>(QString(), Qt::FindDirectChildrenOnly)) {
      return scope;
    }
  }
  return nullptr;
}

LocalPackRepository &PackRepositoryScope::of(QObject *context, std::function<void()> onChange) {
  PackRepositoryScope *scope = find(context);
  if (!scope) throw std::logic_error("PackRepositoryScope.of: no scope above this object");
  LocalPackRepository &repository = scope->repository();
  if (onChange) {
    QObject::connect(scope, &PackRepositoryScope::changed, context, std::move(onChange));
  }
  return repository;
}
