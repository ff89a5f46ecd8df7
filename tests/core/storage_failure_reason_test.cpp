// The reasons a user reads for a failed file-system call.
#include <gtest/gtest.h>

#include <cerrno>

#include "core/storage_failure_reason.h"

namespace {

TEST(StorageFailureReason, EachKindOfFailureHasItsOwnShortReason) {
  struct Row {
    int error;
    const char *reason;
  };
  // Several errors share a reason: EFBIG and EDQUOT read as lack of space, like ENOSPC. The value
  // 0, which names no error, gets the same general text as EIO, so a reason is never empty here.
  const Row rows[] = {
      {ENOSPC, "存储空间不足"},           {EDQUOT, "存储空间不足"},
      {EFBIG, "存储空间不足"},            {EROFS, "存储位置只读，无法写入"},
      {EACCES, "没有访问这个位置的权限"}, {EPERM, "没有访问这个位置的权限"},
      {ENOENT, "文件或所在的磁盘已不存在"}, {ENODEV, "文件或所在的磁盘已不存在"},
      {EIO, "文件读写出错"},              {0, "文件读写出错"},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(storageFailureReason(row.error), QString::fromUtf8(row.reason)) << "errno " << row.error;
  }
}

}  // namespace
