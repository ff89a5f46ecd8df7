#include "features/playback/video_player_backends.h"

#include "core/state_error.h"
#include "infrastructure/media/mpv_player.h"

namespace {

// Stand-ins used until the loop engine and the conversion cache are linked in:
// every loop preparation fails (plain playback goes on) and a refused file
// stays refused.
class NoPracticeLoop : public PracticeLoopEngine {
 public:
  explicit NoPracticeLoop(LoopRange range) : range_(range) {}
  LoopRange range() const override { return range_; }
  QCoro::Task<void> prepare(QString, std::chrono::milliseconds, bool, double) override {
    throw StateError(QStringLiteral("片段未准备完成"));
    co_return;
  }
  void play() override {}
  void pause() override {}
  void seek(std::chrono::milliseconds) override {}
  void setRate(double) override {}
  void setMuted(bool) override {}
  void dispose() override {}
  bool playing() const override { return false; }
  std::chrono::milliseconds position() const override { return std::chrono::milliseconds(range_.startMs); }
  bool contains(std::chrono::milliseconds) const override { return false; }
  QWidget *view(bool) override { return nullptr; }

 private:
  LoopRange range_;
};

class NoConversion : public CompatibleVideoConversion {
 public:
  QCoro::Task<void> open(QString, OpenCallback) override {
    throw StateError(QStringLiteral("无法生成兼容视频"));
    co_return;
  }
  void cancel() override {}
};

}  // namespace

VideoPlayerServices defaultVideoPlayerServices() {
  VideoPlayerServices services;
  services.createPlayer = [](const QString &path, VideoViewKind kind) {
    return std::make_shared<MpvPlayer>(path, kind);
  };
  services.createLoop = [](LoopRange range, std::function<void()>) { return std::make_shared<NoPracticeLoop>(range); };
  services.createConversion = [] { return std::make_shared<NoConversion>(); };
  return services;
}

std::unique_ptr<VideoPlayerAdapter> createVideoPlayerBackend() {
  return std::make_unique<VideoPlayerAdapter>(std::nullopt, defaultVideoPlayerServices());
}

std::unique_ptr<VideoPlayerAdapter> createCompareVideoPlayerBackend() {
  return std::make_unique<VideoPlayerAdapter>(false, defaultVideoPlayerServices());
}

std::unique_ptr<VideoPlayerAdapter> createGhostVideoPlayerBackend() {
  return std::make_unique<VideoPlayerAdapter>(true, defaultVideoPlayerServices());
}
