#pragma once
// The store of follow takes as its callers see it. Every operation is asynchronous and
// fails with the store's error (a file-system, format or state error) without harm to the
// operations queued behind it.
#include <cstdint>
#include <vector>

#include <QString>
#include <QCoroTask>

#include "features/recording/practice_take.h"

class TakeRepository {
 public:
  virtual ~TakeRepository() = default;

  // Stores a new take with a copy of its video; saving an id that is already stored gives
  // the stored take and changes nothing.
  virtual QCoro::Task<PracticeTake> save(PracticeTake take) = 0;
  // Replaces the stored take with the same id; gives the take passed in.
  virtual QCoro::Task<PracticeTake> update(PracticeTake take) = 0;
  // The pack's takes, newest first.
  virtual QCoro::Task<std::vector<PracticeTake>> listForPack(QString packId) = 0;
  // Removes the take and its video when the library owns it.
  virtual QCoro::Task<void> deleteTake(QString takeId) = 0;
  // Removes every take of the pack; with `deleteVideos` also their owned videos.
  virtual QCoro::Task<void> deleteForPack(QString packId, bool deleteVideos) = 0;
  // Bytes of the pack's take videos that the library owns.
  virtual QCoro::Task<std::int64_t> ownedStorageBytesForPack(QString packId) = 0;
};
