#pragma once
// Covers of packs: one JPEG per pack, pack id + ".jpg" in the library's pack_covers folder.
#include <optional>

#include <QString>
#include <QCoroTask>

class VideoThumbnailService {
 public:
  virtual ~VideoThumbnailService() = default;

  // Makes the cover of pack `packId` from the video at `videoPath` and gives its path,
  // replacing an older cover of the pack. None when no file is at `videoPath` or when the
  // cover could not be made (that failure is logged, never thrown). A failure to create
  // the pack_covers folder is thrown.
  virtual QCoro::Task<std::optional<QString>> generate(QString packId, QString libraryRoot, QString videoPath) = 0;

  // The library's pack_covers folder, created with missing ancestors when absent.
  // Throws StateError when it cannot be created.
  virtual QCoro::Task<QString> coversDir(QString libraryRoot) = 0;

  // Deletes the file at `path` when the path is set, not empty and a file is there.
  // Every error is ignored.
  virtual QCoro::Task<void> deleteCover(std::optional<QString> path) = 0;
};
