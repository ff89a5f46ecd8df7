#pragma once
// Where a file the app writes for the user (an export) may go.
#include <QString>

// Throws FileSystemError unless `path` may receive an export: nothing is there yet, or
// a regular file that is not a link (never a FIFO, device, folder or a link's target),
// and it lies outside the library folder `libraryRoot` once links are resolved.
// Blocking (it asks the file system): run it on a worker.
void checkExportTarget(const QString &path, const QString &libraryRoot);
