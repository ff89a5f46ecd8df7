#pragma once
// The compatible-video conversion cache: a video the player rejects is converted
// once with FFmpeg into an H.264 MP4 named by the SHA-256 of the source's bytes,
// kept in the per-user cache folder and reused by every later open of the same
// bytes. Players opening the same file share one conversion; the FFmpeg run is
// killed when its last user cancels. UI thread only; the state is process-wide.
#include <functional>
#include <memory>

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "core/ports/compatible_video_conversion.h"

// The open callback opens a file in the player and fails with VideoSourceRejected
// when the player refuses it.
class FfmpegCompatibleVideo : public CompatibleVideoConversion {
 public:
  FfmpegCompatibleVideo();
  // Cancels the attempt when that has not happened yet.
  ~FfmpegCompatibleVideo() override;
  FfmpegCompatibleVideo(const FfmpegCompatibleVideo &) = delete;
  FfmpegCompatibleVideo &operator=(const FfmpegCompatibleVideo &) = delete;

  // Converts the source (or reuses its cached copy) and opens the result through
  // the callback. Once per object: a second open throws std::logic_error. A cancelled
  // attempt (also one cancelled before its open) fails with "已取消".
  QCoro::Task<void> open(QString source, OpenCallback callback) override;
  // Only the first call acts; leaves the busy count and the shared conversion.
  void cancel() override;
  bool cancelled() const;
  bool counted() const;
  // The attempt has joined a conversion (its own or one another attempt started);
  // from then on the conversion runs until its last user cancels.
  bool joined() const;

  // The cache folder (not created).
  static QCoro::Task<QString> directory();
  // The cache-information map; with clear, the clear report.
  static QCoro::Task<nlohmann::ordered_json> cache(bool clear);
  // Open attempts that have not been cancelled; the cache is busy while above 0.
  static int busyCount();

  // The FFmpeg argument list of one conversion run: audio copied, or encoded as AAC.
  static QStringList conversionArguments(const QString &source, const QString &out, bool encodeAudio);
  // media_tools/ffmpeg beside the running executable unless overridden.
  static QString ffmpegProgram();
  // Overrides the FFmpeg program and the folder that holds the cache folder
  // (the per-user cache location); an empty text restores the default.
  static void setFfmpegProgram(const QString &program);
  static void setCacheRoot(const QString &folder);

  struct Attempt;

 private:
  std::shared_ptr<Attempt> attempt_;
};
