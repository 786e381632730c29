// File: platform/foundation/wide_text.h
//
// Text in UTF-16 or UTF-32 as UTF-8, by iconv: the one decoder of wide text the platform
// has, for the XML look (xml_shape.h), which must count characters rather than bytes, and
// for a strings table saved as UTF-16 (the host's localizable_strings.cc). The two meet a
// unit that does not decode differently: the look replaces it and counts on, a strings
// table is refused with the place of the fault.
//
// Thread contract: stateless; each call opens its own converter.
//
// Example:
//   const WideText text = wideTextToUTF8(bytes, WideEncoding::kUTF16LE, BadUnits::kStop);
//   if (text.stoppedAt) { ..."at byte " + std::to_string(*text.stoppedAt)... }

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class WideEncoding { kUTF16LE, kUTF16BE, kUTF32LE, kUTF32BE };

// What a unit that does not decode (an unpaired surrogate, a UTF-32 unit past U+10FFFF, a
// unit the input ends inside) becomes.
enum class BadUnits {
  kReplace,  // U+FFFD, and the decoding goes on after it
  kStop,     // the decoding stops there and says where
};

struct WideText {
  std::string utf8;  // what decoded, up to the stop under BadUnits::kStop
  // BadUnits::kStop: the offset in the input of the first unit that did not decode.
  std::optional<std::size_t> stoppedAt;
};

// The bytes per code unit of `encoding`: 2 or 4.
[[nodiscard]] std::size_t wideUnitBytes(WideEncoding encoding);

// `bytes` (with no byte-order mark: one is decoded as U+FEFF) as UTF-8. UTF-32 is read
// strictly: a unit past U+10FFFF or a surrogate does not decode.
[[nodiscard]] WideText wideTextToUTF8(std::string_view bytes, WideEncoding encoding,
                                      BadUnits bad);

}  // namespace platform
