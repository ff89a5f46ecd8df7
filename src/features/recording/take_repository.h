#pragma once
// The store of follow takes as its callers see it. Every operation is asynchronous and
// fails with the store's error (a file-system, format or state error) without harm to the
// operations queued behind it.
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>
#include <QCoroTask>

#include "core/records/practice_take.h"

class TakeRepository {
 public:
  virtual ~TakeRepository() = default;

  // Stores a new take with a copy of its video; saving an id that is already stored gives
  // the stored take and changes nothing.
  virtual QCoro::Task<PracticeTake> save(PracticeTake take) = 0;
  // Replaces the stored take with the same id; gives the take passed in.
  virtual QCoro::Task<PracticeTake> update(PracticeTake take) = 0;
  // Reads the stored take with the id in the store's own order of operations and stores
  // `change` applied to it, so fields the change leaves alone keep what the store holds
  // even when another writer changed them meanwhile; gives the stored take.
  using TakeChange = std::function<PracticeTake(const PracticeTake &stored)>;
  virtual QCoro::Task<PracticeTake> updateWith(QString takeId, TakeChange change) = 0;
  // The pack's takes, newest first.
  virtual QCoro::Task<std::vector<PracticeTake>> listForPack(QString packId) = 0;
  // Removes the take and its video when the library owns it.
  virtual QCoro::Task<void> deleteTake(QString takeId) = 0;
  // Removes every take of the pack; with `deleteVideos` also their owned videos.
  virtual QCoro::Task<void> deleteForPack(QString packId, bool deleteVideos) = 0;
  // Bytes of the pack's take videos that the library owns.
  virtual QCoro::Task<std::int64_t> ownedStorageBytesForPack(QString packId) = 0;
  // The pack's video moved from `from` to `to` (an existing file): the pack's takes that
  // compare against `from` compare against `to` from now on. Gives whether any take still
  // names `from`, so the caller knows whether the old file may go.
  virtual QCoro::Task<bool> moveReferences(QString packId, QString from, QString to) = 0;
};
