#pragma once
// File-system steps that never follow a link. Names are opened relative to folder
// handles with O_NOFOLLOW and checked with fstat/fstatat, so a link swapped in for a
// folder or a file is seen as a link and never walked through. Every call blocks: run
// them on a worker. Failures throw FileSystemError naming the step and the path.
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "infrastructure/storage/file_descriptor.h"

enum class NodeType { absent, directory, regular, link, other };

struct NodeInfo {
  NodeType type = NodeType::absent;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
};

// lstat: the type of the path itself. A missing name (or a missing folder on the way)
// is absent.
NodeInfo nodeInfo(const QString &path);
inline NodeType nodeType(const QString &path) { return nodeInfo(path).type; }
NodeInfo nodeInfoAt(int dirFd, const QByteArray &name, const QString &pathForErrors);

QByteArray nativePath(const QString &path);

// A folder handle; the last name is not followed (a link fails with ELOOP/ENOTDIR).
UniqueFd openFolder(const QString &path);
UniqueFd openFolderAt(int dirFd, const QByteArray &name, const QString &pathForErrors);

struct FolderEntry {
  QByteArray name;
  NodeInfo info;
};
// One level of a folder, links not followed, without "." and "..".
std::vector<FolderEntry> listFolder(int dirFd, const QString &pathForErrors);

// Opens the regular file at `segments` below the folder handle for reading; every folder
// on the way and the file itself are opened without following links.
UniqueFd openRegularBelow(int dirFd, const QStringList &segments, const QString &pathForErrors);

// Creates the folders `segments` below the handle where missing (each one opened without
// following links) and returns a handle of the last one.
UniqueFd makeFoldersBelow(int dirFd, const QStringList &segments, const QString &pathForErrors);

// How deep the tree walks below go: each level keeps a folder (cloneTree: two) open, so a
// deeper tree fails ("Folder tree too deep") instead of running out of descriptors.
inline constexpr int kMaxFolderDepth = 64;

// Copies the tree below `sourceFd` into the (empty) folder `targetFd`: links are made
// again with the same text, folders are made and copied, regular files are copied,
// anything else is skipped.
void cloneTree(int sourceFd, int targetFd, const QString &sourcePath, const QString &targetPath);

// Deletes a folder and everything below it. A link is deleted itself; what it points to
// is never touched. A missing folder is fine.
void deleteTree(const QString &folder);

// The sum of the lengths of the regular files below a folder (0 when it is missing);
// at most kMaxFolderDepth levels.
std::int64_t treeBytes(const QString &folder);

// Flushes the entries of the folder that holds `path`.
void syncParentOf(const QString &path);
// rename(2), then the folder that holds both names is flushed.
void renameDurably(const QString &from, const QString &to);
// unlink(2), then its folder is flushed. A missing file is fine.
void removeFileDurably(const QString &path);
