// File: platform/render/pictures/video_frame.cc

#include "platform/render/pictures/video_frame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version_major.h>
#include <libavformat/avformat.h>
#include <libavformat/version_major.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version_major.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/process_context.h"
#include "platform/render/pictures/loaded_library.h"
#include "platform/render/pictures/picture_formats.h"

namespace platform {
namespace {

// FFmpeg's libraries are loaded when a video is first drawn, not when the banner tool
// starts (loaded_library.h): with the codec libraries they bring they are about 130
// shared objects, which would add tens of milliseconds and megabytes to every banner, most
// of which show a picture or none. The sonames are those of the headers built against.
#define NE_STRINGIFY_(x) #x
#define NE_STRINGIFY(x) NE_STRINGIFY_(x)
#define NE_FFMPEG_LIBRARIES                                        \
  "libavutil.so." NE_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),           \
      "libswscale.so." NE_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),     \
      "libavcodec.so." NE_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),     \
      "libavformat.so." NE_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)

#define NE_FFMPEG_FUNCTIONS(X)                                                            \
  X(av_log_set_level) X(av_strerror) X(av_strdup) X(av_dict_set) X(av_dict_set_int)       \
  X(av_dict_free) X(av_frame_alloc) X(av_frame_free) X(av_display_rotation_get)           \
  X(sws_getContext) X(sws_scale) X(sws_freeContext) X(avcodec_alloc_context3)             \
  X(avcodec_parameters_to_context) X(avcodec_open2) X(avcodec_send_packet)                \
  X(avcodec_receive_frame) X(avcodec_free_context) X(av_packet_alloc) X(av_packet_free)   \
  X(av_packet_unref) X(avformat_alloc_context) X(avformat_open_input)                     \
  X(avformat_find_stream_info) X(av_find_best_stream) X(av_read_frame)                    \
  X(avformat_close_input) X(av_stream_get_side_data)

struct FFmpeg {
  NE_FFMPEG_FUNCTIONS(NE_LIBRARY_MEMBER)
};

// The functions, or null with `why` set; loaded once a process.
const FFmpeg* loadFFmpeg(std::string* why) {
  return picture_formats::loadLibraryTable<FFmpeg>("FFmpeg", {NE_FFMPEG_LIBRARIES},
                                                   {NE_FFMPEG_FUNCTIONS(NE_LIBRARY_NAME)}, why);
}

// Set by readVideoFrame before anything else here runs.
const FFmpeg* ff = nullptr;

using picture_formats::invalidPictureError;
using picture_formats::unexpectedPictureError;

constexpr std::uintmax_t kMaxVideoFileBytes = 64u << 20;
// The containers of the platform's video types (mp4, m4v, mov; mpg, mpeg; avi), by
// libavformat's names: no other demuxer looks at the bytes.
constexpr char kContainers[] = "mov,mp4,m4a,3gp,3g2,mj2,mpeg,mpegvideo,avi";
// What is read to tell a stream's parameters where the container does not give them,
// and how much of the stream's time and how many frames are looked at for its rate: each
// probe decodes, so each is bounded, within the same deadline as the frame itself.
constexpr std::int64_t kProbeBytes = 4 << 20;
constexpr std::int64_t kProbeMicroseconds = AV_TIME_BASE;
constexpr int kFrameRateProbeFrames = 4;

// The video codecs the device plays (the phones' published video formats: HEVC, H.264,
// MPEG-4 Visual and Motion JPEG). A stream of another codec (JPEG 2000, ProRes, VP9, ...)
// is refused before any decoder is opened, and no other decoder, audio's included, is
// opened while the streams are probed.
struct DeviceCodec {
  AVCodecID id;
  const char* shown;
};
constexpr DeviceCodec kDeviceCodecs[] = {
    {AV_CODEC_ID_HEVC, "HEVC"},
    {AV_CODEC_ID_H264, "H.264"},
    {AV_CODEC_ID_MPEG4, "MPEG-4 Visual"},
    {AV_CODEC_ID_MJPEG, "Motion JPEG"},
};
// libavcodec's names of their decoders.
constexpr char kDeviceDecoders[] = "hevc,h264,mpeg4,mjpeg";

std::string deviceCodecList() {
  std::string list;
  for (const DeviceCodec& codec : kDeviceCodecs) {
    if (!list.empty()) list += codec.id == kDeviceCodecs[std::size(kDeviceCodecs) - 1].id ? " or " : ", ";
    list += codec.shown;
  }
  return list;
}

bool isDeviceCodec(AVCodecID id) {
  return std::any_of(std::begin(kDeviceCodecs), std::end(kDeviceCodecs),
                     [id](const DeviceCodec& codec) { return codec.id == id; });
}

using Clock = std::chrono::steady_clock;

struct FormatClose {
  void operator()(AVFormatContext* context) const { ff->avformat_close_input(&context); }
};
struct CodecFree {
  void operator()(AVCodecContext* context) const { ff->avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { ff->av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { ff->av_packet_free(&packet); }
};
struct ScaleFree {
  void operator()(SwsContext* context) const { ff->sws_freeContext(context); }
};

std::string ffmpegReason(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ff->av_strerror(code, text, sizeof text);
  return text;
}

int pastTheDeadline(void* deadline) {
  return Clock::now() > *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

// The stream's rotation, clockwise, in quarter turns (0 to 3).
int quarterTurnsOf(const AVStream& stream) {
  const auto* matrix = reinterpret_cast<const std::int32_t*>(
      ff->av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (matrix == nullptr) return 0;
  const double counterclockwise = ff->av_display_rotation_get(matrix);
  if (!std::isfinite(counterclockwise)) return 0;
  const long turns = std::lround(-counterclockwise / 90.0);
  return static_cast<int>(((turns % 4) + 4) % 4);
}

// The video stream of one file, opened and decoded up to its first frame.
class VideoReader {
 public:
  VideoReader(const std::filesystem::path& file, std::shared_ptr<NSError>* error)
      : file_(file),
        error_(error),
        deadline_(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(kVideoFrameSeconds))) {}

  // Whether the first frame was decoded; the error is set otherwise.
  bool read() { return open() && firstFrame(); }

  std::unique_ptr<AVFrame, FrameFree> takeFrame() { return std::move(decoded_); }
  int quarterTurns() const { return turns_; }
  AVRational sampleAspect() const { return sampleAspect_; }

 private:
  bool fail(std::shared_ptr<NSError> error) {
    setError(error_, std::move(error));
    return false;
  }
  bool invalid(const std::string& detail) { return fail(invalidPictureError(file_, "video", detail)); }
  bool open();
  bool firstFrame();

  std::unique_ptr<AVFrame, FrameFree> decoded_;
  int turns_ = 0;
  AVRational sampleAspect_{1, 1};

  const std::filesystem::path& file_;
  std::shared_ptr<NSError>* error_;
  Clock::time_point deadline_;
  std::unique_ptr<AVFormatContext, FormatClose> format_;
  std::unique_ptr<AVCodecContext, CodecFree> codec_;
  int stream_ = -1;
};

bool VideoReader::open() {
  const SystemResult<FileStatus> looked = os().fileStatus(file_);
  const FileStatus& file = looked.value;
  if (!file.isRegular()) {
    const int reason = !looked.ok()        ? looked.error
                       : file.isDirectory() ? EISDIR
                                            : ENOTSUP;  // as file_size words a FIFO's
    return fail(picture_formats::unreadablePictureError(file_, errnoText(reason)));
  }
  const std::uintmax_t size = file.size;
  if (size > kMaxVideoFileBytes) {
    return fail(picture_formats::pictureError(FileFault::tooLarge(file_.string(), kMaxVideoFileBytes)));
  }
  AVFormatContext* context = ff->avformat_alloc_context();
  if (context == nullptr) return invalid("it cannot be held in memory");
  context->interrupt_callback = {pastTheDeadline, &deadline_};
  context->probesize = kProbeBytes;
  context->max_analyze_duration = kProbeMicroseconds;
  context->fps_probe_size = kFrameRateProbeFrames;
  context->format_whitelist = ff->av_strdup(kContainers);
  context->codec_whitelist = ff->av_strdup(kDeviceDecoders);
  context->protocol_whitelist = ff->av_strdup("file");
  // Named through the file protocol, so that no part of the name reads as another protocol.
  std::error_code code;
  const std::string url = "file:" + std::filesystem::absolute(file_, code).string();
  if (const int status = ff->avformat_open_input(&context, url.c_str(), nullptr, nullptr); status < 0) {
    // avformat_open_input frees the context when it fails.
    return invalid(status == AVERROR_INVALIDDATA
                       ? "not a video of a container the platform shows (MPEG-4, QuickTime, MPEG, AVI)"
                       : ffmpegReason(status));
  }
  format_.reset(context);

  // Where the container does not give a stream's parameters they are probed by decoding,
  // within the same bounds as the frame's own decoder.
  std::vector<AVDictionary*> probing(format_->nb_streams, nullptr);
  for (AVDictionary*& options : probing) {
    ff->av_dict_set_int(&options, "max_pixels", kPictureDecodeMaxPixels, 0);
    ff->av_dict_set(&options, "threads", "1", 0);
  }
  const int found = ff->avformat_find_stream_info(format_.get(), probing.data());
  for (AVDictionary* options : probing) ff->av_dict_free(&options);
  if (found < 0) return invalid(ffmpegReason(found));

  const AVCodec* decoder = nullptr;
  stream_ = ff->av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ < 0 || decoder == nullptr) {
    return invalid(stream_ == AVERROR_DECODER_NOT_FOUND ? "its video stream has no decoder"
                                                        : "it has no video stream");
  }
  const AVStream& stream = *format_->streams[stream_];
  const AVCodecParameters& parameters = *stream.codecpar;
  if (!isDeviceCodec(parameters.codec_id)) {
    return invalid(std::string("its video stream is ") +
                   (decoder->long_name != nullptr ? decoder->long_name : decoder->name) +
                   ", which the device does not play (it plays " + deviceCodecList() + ")");
  }
  // No size where the container and the probing decode gave none: no frame decoded.
  if (parameters.width <= 0 || parameters.height <= 0) return invalid("its video stream has no frame");
  if (!picture_formats::isDrawableSize(parameters.width, parameters.height)) {
    return fail(picture_formats::sideBoundError(file_, parameters.width, parameters.height));
  }
  if (std::int64_t{parameters.width} * parameters.height > kPictureDecodeMaxPixels) {
    return fail(picture_formats::overBudgetError(file_, parameters.width, parameters.height));
  }
  turns_ = quarterTurnsOf(stream);
  if (parameters.sample_aspect_ratio.num > 0 && parameters.sample_aspect_ratio.den > 0) {
    sampleAspect_ = parameters.sample_aspect_ratio;
  }
  codec_.reset(ff->avcodec_alloc_context3(decoder));
  if (!codec_ || ff->avcodec_parameters_to_context(codec_.get(), &parameters) < 0) {
    return invalid("its decoder cannot be made");
  }
  codec_->max_pixels = kPictureDecodeMaxPixels;
  codec_->thread_count = 1;
  if (const int status = ff->avcodec_open2(codec_.get(), decoder, nullptr); status < 0) {
    return invalid(ffmpegReason(status));
  }
  return true;
}

bool VideoReader::firstFrame() {
  std::unique_ptr<AVPacket, PacketFree> packet(ff->av_packet_alloc());
  decoded_.reset(ff->av_frame_alloc());
  if (!packet || !decoded_) return invalid("it cannot be held in memory");
  bool draining = false;
  for (int read = 0;;) {
    const int received = ff->avcodec_receive_frame(codec_.get(), decoded_.get());
    if (received == 0) return true;
    if (received != AVERROR(EAGAIN) || draining) {
      return invalid(received == AVERROR_EOF || received == AVERROR(EAGAIN)
                         ? "its video stream has no frame"
                         : ffmpegReason(received));
    }
    if (Clock::now() > deadline_ || read >= kVideoFrameMaxPackets) {
      return invalid("no frame within the first " + std::to_string(read) + " packets");
    }
    const int status = ff->av_read_frame(format_.get(), packet.get());
    if (status == AVERROR_EOF) {
      draining = true;
      ff->avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    if (status < 0) return invalid(ffmpegReason(status));
    ++read;
    // A damaged packet is skipped, as a player would: a later one may still decode.
    const int sent = packet->stream_index == stream_ ? ff->avcodec_send_packet(codec_.get(), packet.get()) : 0;
    ff->av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
      return invalid(ffmpegReason(sent));
    }
  }
}

// The first frame of one video file as decoded, or why there is none, kept for the
// process: a run draws the same attachment on every screen, and each screen scales the
// same frame (a frame that took seconds, or a video that has none, is not decoded again).
// One file is kept, the last one read; it is known by its name, inode, size and time.
struct DecodedVideo {
  std::string file;
  FileStatus status;
  std::unique_ptr<AVFrame, FrameFree> frame;
  int quarterTurns = 0;
  AVRational sampleAspect{1, 1};
  std::shared_ptr<NSError> error;

  bool isOf(const std::filesystem::path& other, const FileStatus& otherStatus) const {
    return file == other.string() && status.isRegular() && otherStatus.isRegular() &&
           status.device == otherStatus.device && status.inode == otherStatus.inode &&
           status.size == otherStatus.size &&
           status.modifiedNanoseconds == otherStatus.modifiedNanoseconds;
  }
};

std::mutex decodedVideoMutex;
DecodedVideo* lastDecodedVideo = nullptr;  // guarded by decodedVideoMutex; kept for the process

// The decoded first frame of `file`, decoded now unless it is the one kept. Called with
// decodedVideoMutex held.
const DecodedVideo& decodedVideo(const std::filesystem::path& file) {
  const SystemResult<FileStatus> looked = os().fileStatus(file);
  const FileStatus status = looked.ok() ? looked.value : FileStatus{};
  if (lastDecodedVideo != nullptr && lastDecodedVideo->isOf(file, status)) return *lastDecodedVideo;
  if (lastDecodedVideo == nullptr) lastDecodedVideo = new DecodedVideo;
  DecodedVideo& decoded = *lastDecodedVideo;
  decoded = DecodedVideo{file.string(), status, nullptr, 0, {1, 1}, nullptr};
  VideoReader reader(file, &decoded.error);
  if (!reader.read()) return decoded;
  decoded.frame = reader.takeFrame();
  decoded.quarterTurns = reader.quarterTurns();
  decoded.sampleAspect = reader.sampleAspect();
  const AVFrame& frame = *decoded.frame;
  if (!picture_formats::isDrawableSize(frame.width, frame.height) ||
      std::int64_t{frame.width} * frame.height > kPictureDecodeMaxPixels) {
    decoded.error = picture_formats::overBudgetError(file, frame.width, frame.height);
    decoded.frame.reset();
  }
  return decoded;
}

}  // namespace

CairoSurface readVideoFrame(const std::filesystem::path& file, int width, int height,
                            std::shared_ptr<NSError>* error) {
  // FFmpeg's warnings about a damaged stream would go to standard error; a frame that
  // decodes is good enough for a thumbnail, and one that does not is said in the error.
  std::string why;
  ff = loadFFmpeg(&why);
  if (ff == nullptr) {
    setError(error, picture_formats::unreadablePictureError(file, why));
    return nullptr;
  }
  ff->av_log_set_level(AV_LOG_QUIET);
  const std::lock_guard<std::mutex> lock(decodedVideoMutex);
  const DecodedVideo& reader = decodedVideo(file);
  if (!reader.frame) {
    setError(error, reader.error);
    return nullptr;
  }
  const AVFrame& frame = *reader.frame;
  // The display size: the frame at its sample aspect, turned upright.
  const double aspect = av_q2d(reader.sampleAspect);
  double shownWidth = frame.width * (aspect > 0.0 ? aspect : 1.0);
  double shownHeight = frame.height;
  const bool sideways = reader.quarterTurns % 2 == 1;
  if (sideways) std::swap(shownWidth, shownHeight);
  const double cover = std::max(std::max(width, 1) / shownWidth, std::max(height, 1) / shownHeight);
  int outWidth = std::max(1, static_cast<int>(std::ceil(shownWidth * cover - 1e-6)));
  int outHeight = std::max(1, static_cast<int>(std::ceil(shownHeight * cover - 1e-6)));
  if (std::int64_t{outWidth} * outHeight > kPictureDecodeMaxPixels) {
    setError(error, picture_formats::overBudgetError(file, outWidth, outHeight));
    return nullptr;
  }
  // Scaled before it is turned: the scaled frame's sides are the upright ones swapped.
  const int scaledWidth = sideways ? outHeight : outWidth;
  const int scaledHeight = sideways ? outWidth : outHeight;
  std::unique_ptr<SwsContext, ScaleFree> scale(ff->sws_getContext(
      frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), scaledWidth,
      scaledHeight, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scale) {
    setError(error, invalidPictureError(file, "video", "its frame's pixel format cannot be shown"));
    return nullptr;
  }
  CairoSurface scaled =
      picture_formats::newImageSurface(CAIRO_FORMAT_RGB24, scaledWidth, scaledHeight, file, error);
  if (!scaled) return nullptr;
  cairo_surface_flush(scaled.get());
  std::uint8_t* planes[4] = {cairo_image_surface_get_data(scaled.get()), nullptr, nullptr, nullptr};
  int strides[4] = {cairo_image_surface_get_stride(scaled.get()), 0, 0, 0};
  ff->sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
  cairo_surface_mark_dirty(scaled.get());
  if (reader.quarterTurns == 0) return scaled;

  CairoSurface upright =
      picture_formats::newImageSurface(CAIRO_FORMAT_RGB24, outWidth, outHeight, file, error);
  if (!upright) return nullptr;
  CairoContext turn(cairo_create(upright.get()));
  cairo_translate(turn.get(), outWidth / 2.0, outHeight / 2.0);
  cairo_rotate(turn.get(), reader.quarterTurns * std::numbers::pi / 2.0);
  cairo_translate(turn.get(), -scaledWidth / 2.0, -scaledHeight / 2.0);
  cairo_set_source_surface(turn.get(), scaled.get(), 0.0, 0.0);
  cairo_paint(turn.get());
  turn.reset();
  cairo_surface_flush(upright.get());
  return upright;
}

}  // namespace platform
