#pragma once
// The annotations panel: opening it and storing its list with the other sources' notes.
#include <cstdint>

#include <QList>
#include <QString>
#include <QCoroTask>

#include "core/records/dance_pack.h"

class PracticeScreenState;

class AnnotationsPart {
 public:
  explicit AnnotationsPart(PracticeScreenState &screen) : screen_(screen) {}
  AnnotationsPart(const AnnotationsPart &) = delete;
  AnnotationsPart &operator=(const AnnotationsPart &) = delete;

  // Opens the panel on the active source's notes; may throw.
  QCoro::Task<void> open();
  // "primary", or the active camera angle.
  QString sourceId() const;
  // Stores `list` as the notes of `opened`'s source; fails when the store fails.
  QCoro::Task<void> save(DancePack opened, QList<PracticeAnnotation> list);
  // Pauses the reference and seeks it.
  QCoro::Task<void> seekFor(std::int64_t ms);

 private:
  PracticeScreenState &screen_;
};
