#pragma once
#include <QString>
#include <QStringList>

// The library's own media folders, by name.
const QStringList &ownedMediaFolderNames();

// Maps a stored media path that no longer exists to the same file under `root`, when
// the path lay directly in one of the library's own media folders and that file
// exists there. Every other path comes back unchanged. Only checks for existence
// (a regular file); never fails.
QString resolveOwnedMediaPath(const QString &path, const QString &root);
