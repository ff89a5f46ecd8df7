#pragma once
// Blocking file steps for crash-safe writes. Each throws FileSystemError naming the
// step and the path. Call them on a worker thread (runOnWorker), never on the UI thread.
#include <QByteArray>
#include <QString>

// A regular file (after following links) exists at the path.
bool isRegularFile(const QString &path);

// Creates the folder with missing ancestors, each new folder flushed into its parent; an
// existing folder is fine.
void ensureFolder(const QString &path);

// Creates or truncates the file, writes all bytes and flushes them to the device.
void writeFileSynced(const QString &path, const QByteArray &data);

// Copies the bytes of a regular file over `to` (created or truncated); with `sync`
// the copy is flushed to the device before returning.
void copyFileContents(const QString &from, const QString &to, bool sync);

// rename(2): atomically replaces `to`.
void renameReplacing(const QString &from, const QString &to);

// Flushes a folder's entries (a rename or a new name inside it) to the device.
void syncFolder(const QString &folder);

// Copies `from` to `temporary` (a name in the folder of `to`), flushes it, renames it to
// `to` and flushes the folder. On failure the temporary copy is removed and `to` is left
// as it was.
void copyFileDurablyThrough(const QString &from, const QString &to, const QString &temporary);
// copyFileDurablyThrough with `to` + ".partial" as the temporary name.
void copyFileDurably(const QString &from, const QString &to);

// Makes `previous` a complete copy of `file` without ever leaving it incomplete: a hard
// link to `file` (no data is written, so a full disk cannot stop it), or where links are
// not possible a copy through a temporary name; either is renamed over `previous`, so an
// older `previous` stays until its replacement is whole.
void keepAsPrevious(const QString &file, const QString &previous);

// Removes a file; a missing file is fine. Returns false on any other failure.
bool removeFileQuietly(const QString &path);

// The whole content of a file.
QByteArray readFileBytes(const QString &path);
