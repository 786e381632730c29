// File: platform/uikit/asset_catalog/png_header.h
//
// The one reader of a PNG file's header: its signature and the pixel size in its IHDR
// chunk, for the asset catalogue (an image set's size) and the picture readers (the
// format of a file, and its size before anything is decoded).
//
// Thread contract: no state.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct PNGSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The bytes a PNG's header needs: the signature, the IHDR chunk's length, type and size.
inline constexpr std::size_t kPNGHeaderBytes = 24;

// Whether `head` begins with the PNG signature.
[[nodiscard]] inline bool hasPNGSignature(std::string_view head) {
  return head.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8));
}

// The pixel size in the IHDR chunk that a PNG beginning with `head` must open with;
// absent when `head` is not a PNG or is cut before the size.
[[nodiscard]] inline std::optional<PNGSize> readPNGHeader(std::string_view head) {
  if (!hasPNGSignature(head) || head.size() < kPNGHeaderBytes || head.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  const auto bigEndian = [&](std::size_t at) {
    const auto byte = [&](std::size_t i) {
      return std::uint32_t{static_cast<unsigned char>(head[at + i])};
    };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
  };
  return PNGSize{bigEndian(16), bigEndian(20)};
}

}  // namespace platform
