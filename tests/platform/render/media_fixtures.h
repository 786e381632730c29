// File: tests/platform/render/media_fixtures.h
//
// Test helper: GIF and MP4 attachments made at test time with the formats' own libraries:
// a GIF of several frames with giflib, an MPEG-4 video of a few frames with libavcodec's
// mpeg4 encoder in libavformat's mp4 muxer (optionally marked as turned, as a phone
// records upright video). Each frame is two colours, its left half and its right half, so
// that a test can tell which frame is drawn and which way round. A failure to make one is
// a test failure.
//
// Header-only; link PkgConfig::GIF and PkgConfig::FFMPEG. One thread per call.

#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

// One frame: its left half and its right half, as 0xRRGGBB.
struct TwoColours {
  std::uint32_t left;
  std::uint32_t right;
};

// A GIF of `frames` on a `width` x `height` screen, each frame covering the whole screen
// (interlaced rows when asked).
inline void writeGIF(const std::filesystem::path& file, int width, int height,
                     const std::vector<TwoColours>& frames, bool interlaced = false) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  // A colour table of the frames' colours: two entries a frame, padded to a power of two.
  std::vector<GifColorType> colours;
  for (const TwoColours& frame : frames) {
    for (std::uint32_t rgb : {frame.left, frame.right}) {
      colours.push_back({static_cast<GifByteType>(rgb >> 16), static_cast<GifByteType>(rgb >> 8),
                         static_cast<GifByteType>(rgb)});
    }
  }
  int size = 2;
  while (size < static_cast<int>(colours.size())) size *= 2;
  colours.resize(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  EGifSetGifVersion(gif, true);
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  for (std::size_t f = 0; f < frames.size(); ++f) {
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr), GIF_OK);
    for (int x = 0; x < width; ++x) {
      row[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(2 * f + (x < width / 2 ? 0 : 1));
    }
    // Rows go in the order giflib is handed them: for an interlaced frame, pass by pass,
    // which for rows all alike is any order.
    for (int y = 0; y < height; ++y) ASSERT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
  }
  GifFreeMapObject(map);
  ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK) << GifErrorString(error);
}

// An MP4 of `frames` at `width` x `height`, MPEG-4 Part 2 at 10 frames a second; turned
// by `clockwise` degrees (0, 90, 180, 270) in its track's display matrix. Another `codec`
// and `muxer` (libavformat's name: "mov", "avi") make other videos of the same frames.
inline void writeMP4(const std::filesystem::path& file, int width, int height,
                     const std::vector<TwoColours>& frames, int clockwise = 0,
                     AVCodecID codecId = AV_CODEC_ID_MPEG4, const char* muxer = "mp4") {
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&format, nullptr, muxer, file.c_str()), 0);
  const AVCodec* encoder = avcodec_find_encoder(codecId);
  ASSERT_NE(encoder, nullptr) << "libavcodec has no encoder for " << avcodec_get_name(codecId);
  AVStream* stream = avformat_new_stream(format, nullptr);
  AVCodecContext* codec = avcodec_alloc_context3(encoder);
  codec->width = width;
  codec->height = height;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  codec->time_base = AVRational{1, 10};
  codec->framerate = AVRational{10, 1};
  codec->gop_size = 10;
  codec->bit_rate = 400000;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ASSERT_GE(avcodec_open2(codec, encoder, nullptr), 0);
  ASSERT_GE(avcodec_parameters_from_context(stream->codecpar, codec), 0);
  stream->time_base = codec->time_base;
  if (clockwise != 0) {
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
    ASSERT_NE(matrix, nullptr);
    // As a phone's file has it: the mp4 muxer stores the matrix so that the demuxer reads
    // back a counterclockwise angle of -clockwise, which players turn clockwise.
    av_display_rotation_set(matrix, static_cast<double>(clockwise));
  }
  ASSERT_GE(avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(format, nullptr), 0);

  AVFrame* frame = av_frame_alloc();
  frame->format = codec->pix_fmt;
  frame->width = width;
  frame->height = height;
  ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
  AVPacket* packet = av_packet_alloc();
  const auto drain = [&] {
    while (avcodec_receive_packet(codec, packet) == 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  // BT.601 limited range, as the decoder reads it back.
  const auto yuv = [](std::uint32_t rgb, int* y, int* u, int* v) {
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    *y = static_cast<int>(16 + 0.257 * r + 0.504 * g + 0.098 * b);
    *u = static_cast<int>(128 - 0.148 * r - 0.291 * g + 0.439 * b);
    *v = static_cast<int>(128 + 0.439 * r - 0.368 * g - 0.071 * b);
  };
  for (std::size_t f = 0; f < frames.size(); ++f) {
    ASSERT_GE(av_frame_make_writable(frame), 0);
    int ly, lu, lv, ry, ru, rv;
    yuv(frames[f].left, &ly, &lu, &lv);
    yuv(frames[f].right, &ry, &ru, &rv);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(x < width / 2 ? ly : ry);
      }
    }
    for (int y = 0; y < height / 2; ++y) {
      for (int x = 0; x < width / 2; ++x) {
        const bool left = x < width / 4;
        frame->data[1][y * frame->linesize[1] + x] = static_cast<std::uint8_t>(left ? lu : ru);
        frame->data[2][y * frame->linesize[2] + x] = static_cast<std::uint8_t>(left ? lv : rv);
      }
    }
    frame->pts = static_cast<std::int64_t>(f);
    ASSERT_GE(avcodec_send_frame(codec, frame), 0);
    drain();
  }
  avcodec_send_frame(codec, nullptr);
  drain();
  ASSERT_GE(av_write_trailer(format), 0);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  avio_closep(&format->pb);
  avformat_free_context(format);
}

}  // namespace platform::testing
