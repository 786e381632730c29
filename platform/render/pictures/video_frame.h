// File: platform/render/pictures/video_frame.h
//
// Private to platform_render: the frame a video attachment's thumbnail shows, the first one
// of its video stream, decoded with FFmpeg's libavformat and libavcodec and scaled with
// libswscale. A video file is content from outside, so it costs what a picture may
// (platform/render/pictures/picture_file.h): the file at most 64 MiB, only the container formats a
// notification may carry (MPEG-4 and QuickTime, MPEG, AVI) read from the file itself, the
// stream's size checked against kPictureFileMaxSide and kPictureDecodeMaxPixels before
// its decoder is opened (and the decoder told the same bound, for a stream that changes
// size), only the codecs the device plays decoded (others refused before a decoder is
// opened, probing included), one decoding thread, at most kVideoFrameMaxPackets packets
// read and kVideoFrameSeconds spent, probing included, before the first frame is given up
// on. The first frame of the last file read, or why it has none, is kept for the process,
// so that every screen of a run scales the one decode.
//
// Callers: the banner (notification_banner.cc), from any thread (the kept frame is
// guarded).
//
// Example:
//   auto frame = platform::readVideoFrame(file, 132, 132, &error);  // covers 132 x 132

#pragma once

#include <filesystem>
#include <memory>

#include "platform/foundation/ns_error.h"
#include "platform/render/pictures/picture_file.h"

namespace platform {

inline constexpr int kVideoFrameMaxPackets = 512;
inline constexpr double kVideoFrameSeconds = 5.0;

// The first frame of the video in `file`, shown upright (the stream's rotation applied) at
// its display aspect, scaled to the smallest size that covers `width` x `height` pixels;
// null with an error that names the file and says what was wrong.
[[nodiscard]] CairoSurface readVideoFrame(const std::filesystem::path& file, int width, int height,
                                          std::shared_ptr<NSError>* error);

}  // namespace platform
