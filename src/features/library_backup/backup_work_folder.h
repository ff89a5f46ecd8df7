#pragma once
// The private folders in which the backup page builds an archive before the user saves
// it. They lie beside the library root (on its volume, outside the library), are
// readable by their owner only, and are named "kolvane_backup_" followed by a unique
// part. All of these block on the file system; call them on a worker.
#include <QString>

inline const QString kBackupWorkPrefix = QStringLiteral("kolvane_backup_");

// Makes a new folder (mode 0700) in the root's parent folder and returns its path.
// FileSystemError when it cannot be made.
QString makeBackupWorkFolder(const QString &libraryRoot);

// Deletes the folder with everything in it; links inside are removed, never followed.
// Nothing happens when it does not exist.
void removeBackupWorkFolder(const QString &folder);

// Deletes every folder the backup page left beside the root (a crash or a quit during
// a save): private folders with the page's names that hold only its archives. Returns
// how many went; failures are logged and skipped.
int removeLeftoverBackupWorkFolders(const QString &libraryRoot);
