#pragma once
// Makes covers by running the thumbnail tool, kolvane_thumbnail beside the running
// executable, on the pack's video. The tool runs as a child process that the UI thread
// awaits; a run that takes longer than the kill time is killed. Only a few runs go on at
// once; further covers wait their turn.
#include <chrono>
#include <memory>

#include "infrastructure/media/video_thumbnail_service.h"

class AsyncSemaphore;

class ToolVideoThumbnailService final : public VideoThumbnailService {
 public:
  struct Options {
    std::chrono::milliseconds killAfter{15000};
    int maxConcurrentRuns = 2;
  };

  ToolVideoThumbnailService();
  explicit ToolVideoThumbnailService(Options options);
  ~ToolVideoThumbnailService() override;

  QCoro::Task<std::optional<QString>> generate(QString packId, QString libraryRoot, QString videoPath) override;
  QCoro::Task<QString> coversDir(QString libraryRoot) override;
  QCoro::Task<void> deleteCover(std::optional<QString> path) override;

  // Where the tool is looked for: executableDir() / "kolvane_thumbnail".
  static QString toolPath();

 private:
  Options options_;
  std::shared_ptr<AsyncSemaphore> runSlots_;
};
