#include "frame_picker.h"

#include "infrastructure/media/video_container_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// A probe decodes at most this many frames from the key frame before its time.
constexpr int kMaxFramesPerProbe = 900;
// Decoder errors tolerated in a row before the stream counts as undecodable.
constexpr int kMaxErrorsInRow = 64;
// Probes spread over a video of known length, as fractions of it.
constexpr double kProbeFractions[] = {0.10, 0.30, 0.50, 0.70};
// The scan from the start looks at frames this far apart, at most this many of them.
constexpr double kScanStepSeconds = 0.5;
constexpr int kScanSamples = 20;

struct FormatCloser {
  void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct ScalerFreer {
  void operator()(SwsContext *s) const { sws_freeContext(s); }
};

int stopWhenLate(void *opaque) {
  const auto *giveUpAt = static_cast<const Clock::time_point *>(opaque);
  return Clock::now() > *giveUpAt ? 1 : 0;
}

struct JudgedPicture {
  RgbPicture picture;
  double meanLuma = 0;
  double lumaSpread = 0;  // standard deviation of the luma
};

// Neither nearly black nor one flat colour (a title card, a fade).
bool looksRepresentative(const JudgedPicture &j) { return j.meanLuma >= 24.0 && j.lumaSpread >= 12.0; }

int swsColourspace(const AVFrame *frame) {
  switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    case AVCOL_SPC_UNSPECIFIED:
      // Untagged high-definition video is BT.709 in practice.
      return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    default:
      return SWS_CS_ITU601;
  }
}

bool isFullRangeYuv(const AVFrame *frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  return frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
         format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
         format == AV_PIX_FMT_YUVJ411P;
}

RgbPicture rotateClockwise(const RgbPicture &in, int degrees) {
  if (degrees == 0) return in;
  RgbPicture out;
  const bool quarter = degrees == 90 || degrees == 270;
  out.width = quarter ? in.height : in.width;
  out.height = quarter ? in.width : in.height;
  out.pixels.resize(in.pixels.size());
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      int nx = x;
      int ny = y;
      if (degrees == 90) {
        nx = in.height - 1 - y;
        ny = x;
      } else if (degrees == 180) {
        nx = in.width - 1 - x;
        ny = in.height - 1 - y;
      } else {
        nx = y;
        ny = in.width - 1 - x;
      }
      const std::uint8_t *src = &in.pixels[(static_cast<std::size_t>(y) * in.width + x) * 3];
      std::uint8_t *dst = &out.pixels[(static_cast<std::size_t>(ny) * out.width + nx) * 3];
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  return out;
}

class VideoDecoder {
 public:
  explicit VideoDecoder(const PickLimits &limits) : limits_(limits), giveUpAt_(limits.giveUpAt) {}

  bool open(const std::string &path) {
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw) return false;
    raw->interrupt_callback.callback = stopWhenLate;
    raw->interrupt_callback.opaque = &giveUpAt_;
    // The explicit "file:" keeps ':' and '%' in the name literal; the whitelists keep the
    // open on one local file in a real video container (no playlist, concat script or
    // image sequence that would open other files).
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kVideoInputProtocols, 0);
    av_dict_set(&options, "format_whitelist", kVideoContainerFormats, 0);
    const std::string url = "file:" + path;
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return false;  // the context was freed by the failed open
    format_.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return false;

    const AVCodec *codec = nullptr;
    std::int64_t bestArea = -1;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
      AVStream *st = raw->streams[i];
      st->discard = AVDISCARD_ALL;
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art, not the video
      const AVCodec *candidate = avcodec_find_decoder(st->codecpar->codec_id);
      if (!candidate) continue;
      const std::int64_t area = static_cast<std::int64_t>(st->codecpar->width) * st->codecpar->height;
      if (area > bestArea) {
        bestArea = area;
        codec = candidate;
        stream_ = st;
      }
    }
    if (!stream_) return false;
    stream_->discard = AVDISCARD_DEFAULT;

    codecContext_.reset(avcodec_alloc_context3(codec));
    if (!codecContext_) return false;
    if (avcodec_parameters_to_context(codecContext_.get(), stream_->codecpar) < 0) return false;
    codecContext_->pkt_timebase = stream_->time_base;
    codecContext_->thread_count = 0;
    if (avcodec_open2(codecContext_.get(), codec, nullptr) < 0) return false;

    frame_.reset(av_frame_alloc());
    kept_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !kept_ || !packet_) return false;
    startTs_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
    return true;
  }

  std::optional<double> durationSeconds() const {
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
      return stream_->duration * av_q2d(stream_->time_base);
    }
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
      return static_cast<double>(format_->duration) / AV_TIME_BASE;
    }
    return std::nullopt;
  }

  // Clockwise rotation the container asks for when showing the video: 0, 90, 180 or 270.
  int rotationDegrees() const {
    std::size_t size = 0;
    const std::uint8_t *matrix = av_stream_get_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(std::int32_t)) return 0;
    const double theta = -av_display_rotation_get(reinterpret_cast<const std::int32_t *>(matrix));
    if (!std::isfinite(theta)) return 0;
    const long quarter = std::lround(theta / 90.0);
    return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
  }

  double secondsOf(const AVFrame *frame) const {
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return -1;
    return static_cast<double>(frame->best_effort_timestamp - startTs_) * av_q2d(stream_->time_base);
  }

  // The first frame at or after `seconds` from the start; when the video ends before
  // that time, the last frame decoded after the seek. Null when there is none.
  AVFrame *frameAt(double seconds) {
    const std::int64_t target = startTs_ + static_cast<std::int64_t>(seconds / av_q2d(stream_->time_base));
    if (!seek(target)) return nullptr;
    av_frame_unref(kept_.get());
    bool haveKept = false;
    for (int decoded = 1;; ++decoded) {
      AVFrame *frame = nextFrame();
      if (!frame) break;
      const std::int64_t ts = frame->best_effort_timestamp;
      if (ts == AV_NOPTS_VALUE || ts >= target || decoded >= kMaxFramesPerProbe) return frame;
      av_frame_unref(kept_.get());
      haveKept = av_frame_ref(kept_.get(), frame) == 0;
    }
    return haveKept ? kept_.get() : nullptr;
  }

  // Back to the first frame. Nothing to do when nothing was read yet, which also
  // serves files that cannot seek.
  bool rewind() { return !touched_ || seek(startTs_); }

  // The next frame in presentation order; null at the end, on a broken stream or when time is up.
  AVFrame *nextFrame() {
    touched_ = true;
    int errorsInRow = 0;
    while (Clock::now() <= giveUpAt_) {
      av_frame_unref(frame_.get());
      const int received = avcodec_receive_frame(codecContext_.get(), frame_.get());
      if (received == 0) return frame_.get();
      if (received == AVERROR_EOF) return nullptr;
      if (received != AVERROR(EAGAIN)) {
        if (++errorsInRow > kMaxErrorsInRow) return nullptr;
        continue;
      }
      if (draining_) return nullptr;
      if (av_read_frame(format_.get(), packet_.get()) < 0) {
        avcodec_send_packet(codecContext_.get(), nullptr);
        draining_ = true;
        continue;
      }
      if (packet_->stream_index == stream_->index) {
        // Damaged packets are skipped; the decoder picks up at the next good one.
        if (avcodec_send_packet(codecContext_.get(), packet_.get()) < 0 && ++errorsInRow > kMaxErrorsInRow) {
          av_packet_unref(packet_.get());
          return nullptr;
        }
      }
      av_packet_unref(packet_.get());
    }
    return nullptr;
  }

  // The frame scaled to fit the box, with the measures that judge it.
  std::optional<JudgedPicture> judge(const AVFrame *frame) {
    if (frame->width <= 0 || frame->height <= 0) return std::nullopt;
    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = stream_->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    const PictureSize size = fitIntoBox(frame->width * av_q2d(sar), frame->height, limits_.box);
    if (size.width <= 0 || size.height <= 0) return std::nullopt;

    SwsContext *scaler = sws_getCachedContext(
        scaler_.release(), frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), size.width,
        size.height, AV_PIX_FMT_RGB24, SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    scaler_.reset(scaler);
    if (!scaler) return std::nullopt;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
      sws_setColorspaceDetails(scaler, sws_getCoefficients(swsColourspace(frame)), isFullRangeYuv(frame) ? 1 : 0,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }

    JudgedPicture judged;
    judged.picture.width = size.width;
    judged.picture.height = size.height;
    judged.picture.pixels.resize(static_cast<std::size_t>(size.width) * size.height * 3);
    std::uint8_t *dst[4] = {judged.picture.pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {size.width * 3, 0, 0, 0};
    if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0) return std::nullopt;

    double sum = 0;
    double sumSquares = 0;
    const std::size_t count = static_cast<std::size_t>(size.width) * size.height;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t *p = &judged.picture.pixels[i * 3];
      const double y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      sum += y;
      sumSquares += y * y;
    }
    judged.meanLuma = sum / count;
    judged.lumaSpread = std::sqrt(std::max(0.0, sumSquares / count - judged.meanLuma * judged.meanLuma));
    return judged;
  }

 private:
  bool seek(std::int64_t ts) {
    touched_ = true;
    if (av_seek_frame(format_.get(), stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(codecContext_.get());
    draining_ = false;
    return true;
  }

  PickLimits limits_;
  Clock::time_point giveUpAt_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecFreer> codecContext_;
  std::unique_ptr<AVFrame, FrameFreer> frame_;
  std::unique_ptr<AVFrame, FrameFreer> kept_;
  std::unique_ptr<AVPacket, PacketFreer> packet_;
  std::unique_ptr<SwsContext, ScalerFreer> scaler_;
  AVStream *stream_ = nullptr;
  std::int64_t startTs_ = 0;
  bool draining_ = false;
  bool touched_ = false;
};

}  // namespace

PictureSize fitIntoBox(double width, double height, int box) {
  if (!(width > 0) || !(height > 0) || box <= 0) return {};
  const double scale = std::min({1.0, box / width, box / height});
  const auto side = [box](double v) { return static_cast<int>(std::clamp<long>(std::lround(v), 1, box)); };
  return {side(width * scale), side(height * scale)};
}

std::optional<RgbPicture> pickRepresentativeFrame(const std::string &path, const PickLimits &limits) {
  VideoDecoder video(limits);
  if (!video.open(path)) return std::nullopt;

  std::optional<JudgedPicture> best;
  bool found = false;
  // Keeps the frame when it is good enough (then the search ends) or the most detailed so far.
  const auto consider = [&](const AVFrame *frame) {
    std::optional<JudgedPicture> judged = video.judge(frame);
    if (!judged) return;
    found = looksRepresentative(*judged);
    if (found || !best || judged->lumaSpread > best->lumaSpread) best = std::move(judged);
  };
  const auto settled = [&] { return found || (best && Clock::now() > limits.settleBy); };

  if (const std::optional<double> duration = video.durationSeconds()) {
    for (double fraction : kProbeFractions) {
      if (settled()) break;
      if (const AVFrame *frame = video.frameAt(*duration * fraction)) consider(frame);
    }
  }
  // From the start, frames half a second apart: the search for videos of unknown length,
  // and the fall-back when the probes found nothing good (or a length that overstates the data).
  if (!settled() && video.rewind()) {
    double nextSample = 0;
    for (int samples = 0; samples < kScanSamples && !settled();) {
      const AVFrame *frame = video.nextFrame();
      if (!frame) break;
      const double t = video.secondsOf(frame);
      if (t >= 0 && t < nextSample) continue;
      nextSample = std::max(t, nextSample) + kScanStepSeconds;
      ++samples;
      consider(frame);
    }
  }
  if (!best) return std::nullopt;
  return rotateClockwise(best->picture, video.rotationDegrees());
}
