/*
 * Finds both repositories by asking KolvaneApp::of for the app around a widget. Each maybeOf
 * answers null when there is no app, and each of turns that null into an exception.
 */
#include "app/repository_scopes.h"

#include <stdexcept>

#include "app/kolvane_app.h"

LocalPackRepository *PackRepositoryScope::maybeOf(const QWidget *widget) {
  KolvaneApp *app = KolvaneApp::of(widget);
  return app ? app->repository() : nullptr;
}

LocalPackRepository &PackRepositoryScope::of(const QWidget *widget) {
  LocalPackRepository *repository = maybeOf(widget);
  // An app whose configured repository is null ends here too, since maybeOf gives the same null
  // for both cases.
  if (!repository) throw std::logic_error("No PackRepositoryScope found above this widget");
  return *repository;
}

LocalTakeRepository *TakeRepositoryScope::maybeOf(const QWidget *widget) {
  KolvaneApp *app = KolvaneApp::of(widget);
  return app ? app->takes() : nullptr;
}

LocalTakeRepository &TakeRepositoryScope::of(const QWidget *widget) {
  LocalTakeRepository *takes = maybeOf(widget);
  if (!takes) throw std::logic_error("No TakeRepositoryScope found above this widget");
  return *takes;
}
