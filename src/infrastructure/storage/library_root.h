#pragma once
#include <QString>

// The library root: the folder "kolvane" in the user's documents folder. Not created here.
QString defaultLibraryRoot();

// The absolute form of `path` with "." and ".." parts and doubled slashes removed; links
// are not resolved.
QString cleanAbsolutePath(const QString &path);

// The absolute, cleaned path with every existing leading part resolved through links.
QString linkResolvedPath(const QString &path);

// True when `path` names the folder `folder` itself or something inside it, after
// resolving links of the parts that exist.
bool isPathInsideFolder(const QString &path, const QString &folder);
