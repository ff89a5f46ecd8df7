#pragma once
// The error line of the backup page for a failed export, check or restore. Only a lack of
// space asks the user to check space; a read-only or inaccessible folder, a name that is
// too long or a missing file is named as such, and the details go to the log.
#include <exception>

#include <QString>
#include <QCoroTask>

inline const QString kBackupFailurePrefix = QStringLiteral("操作未完成，原素材和录像保持不变。");
inline const QString kBackupGenericFailure = kBackupFailurePrefix + QStringLiteral("请检查空间后重试。");

// The text for the failure. Looks at the failing path (whether it is a folder or a
// readable file), so it blocks on the file system: call it on a worker.
QString backupFailureText(std::exception_ptr failure);

// backupFailureText on a worker.
QCoro::Task<QString> describeBackupFailure(std::exception_ptr failure);
