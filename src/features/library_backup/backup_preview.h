#pragma once
// What a restore of an archive would do to the library, as the backup screen shows it.
#include <cstdint>

#include <QStringList>

struct BackupPreview {
  std::int64_t packs = 0;        // pack rows in the archive
  std::int64_t takes = 0;        // take rows in the archive
  std::int64_t newPacks = 0;     // archive packs whose id the library does not have
  std::int64_t newTakes = 0;     // archive takes whose id the library does not have
  std::int64_t filesToAdd = 0;   // archive files neither reused nor in conflict
  std::int64_t reusedFiles = 0;  // archive files whose current copy is reused
  QStringList conflictPaths;     // logical paths that clash, in archive order
  std::int64_t totalBytes = 0;   // the archive's payload size
  std::int64_t bytesNeeded = 0;  // estimated free space a restore needs
  bool operator==(const BackupPreview &) const = default;
};
