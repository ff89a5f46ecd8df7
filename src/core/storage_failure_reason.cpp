#include "core/storage_failure_reason.h"

#include <cerrno>

QString storageFailureReason(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return QStringLiteral("存储空间不足");
    case EROFS:
      return QStringLiteral("存储位置只读，无法写入");
    case EACCES:
    case EPERM:
      return QStringLiteral("没有访问这个位置的权限");
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ESTALE:
      return QStringLiteral("文件或所在的磁盘已不存在");
    default:
      return QStringLiteral("文件读写出错");
  }
}
