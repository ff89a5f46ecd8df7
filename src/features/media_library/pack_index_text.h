#pragma once
// The text of "packs_index.json" and the packs in it, both ways. Large libraries are read
// and written through the worker pool: call these on a worker, never on the UI thread.
#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>

#include "core/records/dance_pack.h"

struct PackIndexRead {
  QList<DancePack> packs;
  bool fixed = false;  // `fix` changed some pack
};

// A pack's replacement, or none when it stays as read. Runs on pool threads.
using PackFix = std::function<std::optional<DancePack>(const DancePack &)>;

// Decodes every pack of the index text (DancePack::fromJson), several at once on the
// worker pool, each passing through `fix` (when set) right after it is decoded. A root that
// is not an array fails with JsonReadError "练习库索引格式无效"; any fault of the text or
// of one pack fails the whole read.
PackIndexRead readPackIndex(const QByteArray &text, const PackFix &fix = {});

// The text of each pack (compact DancePack::toJson) where `texts` has none yet at its place,
// encoded on the worker pool; `texts` has one entry per pack.
void encodeMissingPacks(const QList<DancePack> &packs, QList<QByteArray> &texts);

// The index text: the pack texts as one JSON array.
QByteArray joinPackIndex(const QList<QByteArray> &texts);
