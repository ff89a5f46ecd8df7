/*
 * Walks, copies, measures and deletes folder trees by way of open folder handles instead of full
 * paths. listFolder is the shared step: each walk takes one level from it, chooses by the type
 * found there and opens a subfolder by name relative to the handle it already holds. The path
 * strings passed along in these walks only name the place in errors. Handles sit in UniqueFd
 * objects, so an exception thrown deep in a recursion still releases them. The durable helpers at
 * the end change a name first and then sync the folder holding it.
 */
#include "features/library_backup/no_follow_files.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "infrastructure/storage/durable_files.h"
#include "infrastructure/storage/file_system_error.h"

namespace {

// O_DIRECTORY with O_NOFOLLOW makes the open fail when the name is a plain file or a link, and
// O_CLOEXEC keeps the handle out of programs started by this process.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The seconds are widened to 64 bits before the multiplication: 5 s and 7 ns give 5000000007.
std::int64_t nanoseconds(const timespec &t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Expects a stat taken without following links, otherwise the link case cannot occur. Sockets,
// pipes and devices end up as other.
NodeInfo infoOf(const struct stat &st) {
  NodeInfo info;
  if (S_ISDIR(st.st_mode)) {
    info.type = NodeType::directory;
  } else if (S_ISREG(st.st_mode)) {
    info.type = NodeType::regular;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = NodeType::link;
  } else {
    info.type = NodeType::other;
  }
  info.size = st.st_size;
  info.mtimeNs = nanoseconds(st.st_mtim);
  info.ctimeNs = nanoseconds(st.st_ctim);
  info.inode = st.st_ino;
  info.device = st.st_dev;
  return info;
}

QString joined(const QString &folder, const QByteArray &name) {
  return folder + QLatin1Char('/') + QFile::decodeName(name);
}

// Empties a folder depth first, because AT_REMOVEDIR only removes empty folders. listFolder
// returns a finished list, so the deletions cannot disturb the reading. ENOENT is accepted: a name
// that is already gone is the wanted result.
void deleteBelow(int dirFd, const QString &path) {
  for (const FolderEntry &entry : listFolder(dirFd, path)) {
    const QString child = joined(path, entry.name);
    if (entry.info.type == NodeType::directory) {
      UniqueFd sub = openFolderAt(dirFd, entry.name, child);
      deleteBelow(sub.get(), child);
      sub.close(child);
      if (::unlinkat(dirFd, entry.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        throw FileSystemError(QStringLiteral("Cannot delete folder"), child, errno);
      }
    } else if (::unlinkat(dirFd, entry.name.constData(), 0) != 0 && errno != ENOENT) {
      throw FileSystemError(QStringLiteral("Cannot delete file"), child, errno);
    }
  }
}

// The starting folder has depth 0, so a folder at depth 64 is still walked and one at 65 throws.
// The error code is 0 because no system call failed.
void requireDepth(int depth, const QString &path) {
  if (depth > kMaxFolderDepth) throw FileSystemError(QStringLiteral("Folder tree too deep"), path, 0);
}

// Links and special files add nothing to the sum. A file with two hard links in the tree is
// counted once for each name.
std::int64_t bytesBelow(int dirFd, const QString &path, int depth) {
  std::int64_t total = 0;
  for (const FolderEntry &entry : listFolder(dirFd, path)) {
    if (entry.info.type == NodeType::regular) {
      total += entry.info.size;
    } else if (entry.info.type == NodeType::directory) {
      const QString child = joined(path, entry.name);
      requireDepth(depth + 1, child);
      UniqueFd sub = openFolderAt(dirFd, entry.name, child);
      total += bytesBelow(sub.get(), child, depth + 1);
    }
  }
  return total;
}

}  // namespace

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

NodeInfo nodeInfo(const QString &path) {
  struct stat st {};
  if (::lstat(nativePath(path).constData(), &st) != 0) {
    // ENOTDIR means that a part of the way is not a folder, so the name cannot exist. Other
    // errors, such as a denied access, throw, so that an unreadable path is not taken for a
    // missing one.
    if (errno == ENOENT || errno == ENOTDIR) return NodeInfo{};
    throw FileSystemError(QStringLiteral("Cannot query file type"), path, errno);
  }
  return infoOf(st);
}

NodeInfo nodeInfoAt(int dirFd, const QByteArray &name, const QString &pathForErrors) {
  struct stat st {};
  if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return NodeInfo{};
    throw FileSystemError(QStringLiteral("Cannot query file type"), pathForErrors, errno);
  }
  return infoOf(st);
}

UniqueFd openFolder(const QString &path) {
  UniqueFd fd(::open(nativePath(path).constData(), kFolderFlags));
  if (!fd.valid()) throw FileSystemError(QStringLiteral("Cannot open folder"), path, errno);
  return fd;
}

UniqueFd openFolderAt(int dirFd, const QByteArray &name, const QString &pathForErrors) {
  UniqueFd fd(::openat(dirFd, name.constData(), kFolderFlags));
  if (!fd.valid()) throw FileSystemError(QStringLiteral("Cannot open folder"), pathForErrors, errno);
  return fd;
}

std::vector<FolderEntry> listFolder(int dirFd, const QString &pathForErrors) {
  // fdopendir takes over the descriptor and closedir closes it, so a duplicate is used and the
  // caller's handle stays open. Both share one read position, which is why the stream is rewound:
  // a second listing of the same handle would otherwise start at the end.
  const int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw FileSystemError(QStringLiteral("Cannot list folder"), pathForErrors, errno);
  std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(copy), &::closedir);
  if (!dir) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(copy);
    throw FileSystemError(QStringLiteral("Cannot list folder"), pathForErrors, error);
  }
  ::rewinddir(dir.get());
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure. Only an errno cleared before the call
    // tells them apart.
    errno = 0;
    const dirent *d = ::readdir(dir.get());
    if (d == nullptr) {
      if (errno != 0) throw FileSystemError(QStringLiteral("Cannot list folder"), pathForErrors, errno);
      break;
    }
    const QByteArray name(d->d_name);
    if (name == "." || name == "..") continue;
    const NodeInfo info = nodeInfoAt(dirFd, name, joined(pathForErrors, name));
    if (info.type == NodeType::absent) continue;  // removed while listing
    entries.push_back(FolderEntry{name, info});
  }
  return entries;
}

UniqueFd openRegularBelow(int dirFd, const QStringList &segments, const QString &pathForErrors) {
  UniqueFd folder;
  int at = dirFd;
  for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
    folder = openFolderAt(at, QFile::encodeName(segments[i]), pathForErrors);
    at = folder.get();
  }
  return openRegularForReadingAt(at, QFile::encodeName(segments.last()), O_NOFOLLOW, pathForErrors);
}

UniqueFd makeFoldersBelow(int dirFd, const QStringList &segments, const QString &pathForErrors) {
  // Starting from a duplicate lets the loop replace the handle without closing the caller's, and
  // gives the caller a handle of its own even when there are no segments.
  UniqueFd folder(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) throw FileSystemError(QStringLiteral("Cannot open folder"), pathForErrors, errno);
  for (const QString &segment : segments) {
    const QByteArray name = QFile::encodeName(segment);
    // EEXIST also comes up when a file or a link has the name; openFolderAt below then refuses it.
    if (::mkdirat(folder.get(), name.constData(), 0755) != 0 && errno != EEXIST) {
      throw FileSystemError(QStringLiteral("Cannot create folder"), pathForErrors, errno);
    }
    folder = openFolderAt(folder.get(), name, pathForErrors);
  }
  return folder;
}

namespace {

// Nothing in the target is overwritten: a name that already exists there makes the matching create
// call fail. Permissions and times of the source are not carried over.
void cloneBelow(int sourceFd, int targetFd, const QString &sourcePath, const QString &targetPath, int depth) {
  for (const FolderEntry &entry : listFolder(sourceFd, sourcePath)) {
    const QString from = joined(sourcePath, entry.name);
    const QString to = joined(targetPath, entry.name);
    const char *name = entry.name.constData();
    switch (entry.info.type) {
      case NodeType::link: {
        QByteArray text(4096, '\0');
        for (;;) {
          const ssize_t n = ::readlinkat(sourceFd, name, text.data(), size_t(text.size()));
          if (n < 0) throw FileSystemError(QStringLiteral("Cannot read link"), from, errno);
          // readlinkat does not report a cut text, so a completely filled buffer counts as too
          // small. A text of 5000 bytes fills the 4096, is read again into 8192 and then cut to
          // 5000.
          if (n < text.size()) {
            text.truncate(n);
            break;
          }
          text.resize(text.size() * 2);
        }
        if (::symlinkat(text.constData(), targetFd, name) != 0) {
          throw FileSystemError(QStringLiteral("Cannot create link"), to, errno);
        }
        break;
      }
      case NodeType::directory: {
        requireDepth(depth + 1, from);
        if (::mkdirat(targetFd, name, 0755) != 0) throw FileSystemError(QStringLiteral("Cannot create folder"), to, errno);
        UniqueFd source = openFolderAt(sourceFd, entry.name, from);
        UniqueFd target = openFolderAt(targetFd, entry.name, to);
        cloneBelow(source.get(), target.get(), from, to, depth + 1);
        break;
      }
      case NodeType::regular: {
        UniqueFd source = openRegularForReadingAt(sourceFd, entry.name, O_NOFOLLOW, from);
        // O_EXCL makes the open fail on an existing name, even if that is a link, so the copy goes
        // into a newly made file.
        UniqueFd target(::openat(targetFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!target.valid()) throw FileSystemError(QStringLiteral("Cannot open file for writing"), to, errno);
        copyDescriptorBytes(source.get(), target.get(), from, to, false);
        target.close(to);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

void cloneTree(int sourceFd, int targetFd, const QString &sourcePath, const QString &targetPath) {
  cloneBelow(sourceFd, targetFd, sourcePath, targetPath, 0);
}

void deleteTree(const QString &folder) {
  if (nodeType(folder) == NodeType::absent) return;
  const QFileInfo info(folder);
  UniqueFd parent = openFolder(info.path());
  const QByteArray name = QFile::encodeName(info.fileName());
  // Asked again through the parent handle, since the folder may have been removed or replaced
  // after the first check by path.
  const NodeInfo node = nodeInfoAt(parent.get(), name, folder);
  if (node.type == NodeType::absent) return;
  if (node.type != NodeType::directory) {
    // A link or a file in the folder's place is removed itself.
    if (::unlinkat(parent.get(), name.constData(), 0) != 0 && errno != ENOENT) {
      throw FileSystemError(QStringLiteral("Cannot delete file"), folder, errno);
    }
    return;
  }
  {
    // The inner block ends the life of this handle before the emptied folder itself is removed.
    UniqueFd self = openFolderAt(parent.get(), name, folder);
    deleteBelow(self.get(), folder);
  }
  if (::unlinkat(parent.get(), name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    throw FileSystemError(QStringLiteral("Cannot delete folder"), folder, errno);
  }
  syncDescriptor(parent.get(), info.path());
}

std::int64_t treeBytes(const QString &folder) {
  // A link to a folder is not a directory here and also gives 0.
  if (nodeType(folder) != NodeType::directory) return 0;
  UniqueFd self = openFolder(folder);
  return bytesBelow(self.get(), folder, 0);
}

void syncParentOf(const QString &path) { syncFolder(QFileInfo(path).path()); }

// Moving /a/x to /b/x syncs /b first and then /a, so the new name is flushed before the loss of
// the old one. Within one folder a single sync covers both names.
void renameDurably(const QString &from, const QString &to) {
  renameReplacing(from, to);
  syncParentOf(to);
  if (QFileInfo(from).path() != QFileInfo(to).path()) syncParentOf(from);
}

void removeFileDurably(const QString &path) {
  if (::unlink(nativePath(path).constData()) != 0) {
    if (errno == ENOENT) return;
    throw FileSystemError(QStringLiteral("Cannot delete file"), path, errno);
  }
  syncParentOf(path);
}
