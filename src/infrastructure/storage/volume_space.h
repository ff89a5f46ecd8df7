#pragma once
#include <optional>

#include <QString>

// Bytes free for this user on the volume that holds `path`, or would hold it: a path
// that does not exist yet is measured at its nearest existing ancestor. None when the
// volume cannot be read. Blocks on the file system; call it on a worker.
std::optional<qint64> availableBytesOnVolumeOf(const QString &path);
