#pragma once
// The library's part of the app's prepare step, run before the pack index is read.
#include <QString>
#include <QCoroTask>

// Finishes or rolls back a restore that was interrupted, for the library at `root`
// (not created here). True when one was found and handled. A failure
// (LibraryBackupException, FileSystemError) leaves every file as it was; the caller
// then must not read the library.
QCoro::Task<bool> recoverLibraryBeforeLoad(QString root);
