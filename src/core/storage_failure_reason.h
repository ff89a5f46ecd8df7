#pragma once
// Short Chinese reasons for a failed file-system call, for the texts a user reads. They
// name no file and no call: which step failed on which path belongs in the log.
#include <QString>

// The reason for the system error `error` (an errno value): no space, a read-only place,
// no permission, a file or device that is gone; a general reason for any other value.
QString storageFailureReason(int error);
