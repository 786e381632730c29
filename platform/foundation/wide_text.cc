// File: platform/foundation/wide_text.cc

#include "platform/foundation/wide_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

const char* iconvName(WideEncoding encoding) {
  switch (encoding) {
    case WideEncoding::kUTF16LE:
      return "UTF-16LE";
    case WideEncoding::kUTF16BE:
      return "UTF-16BE";
    case WideEncoding::kUTF32LE:
      return "UTF-32LE";
    case WideEncoding::kUTF32BE:
      break;
  }
  return "UTF-32BE";
}

}  // namespace

std::size_t wideUnitBytes(WideEncoding encoding) {
  return encoding == WideEncoding::kUTF16LE || encoding == WideEncoding::kUTF16BE ? 2 : 4;
}

WideText wideTextToUTF8(std::string_view bytes, WideEncoding encoding, BadUnits bad) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const std::size_t unit = wideUnitBytes(encoding);
  WideText out;
  // Three bytes per unit cover all UTF-16: a lone unit makes at most three, a surrogate pair four
  // for its two units. 16 bytes of it reserve 24. UTF-32 past U+FFFF takes four bytes a unit, so
  // there the string may still grow.
  out.utf8.reserve(bytes.size() / unit * 3);
  const iconv_t converter = ::iconv_open("UTF-8", iconvName(encoding));
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    // glibc always has these converters; without one, nothing of the text is trusted.
    if (bad == BadUnits::kStop) {
      out.stoppedAt = 0;
    } else {
      out.utf8.append(kReplacement);
    }
    return out;
  }
  char buffer[16 * 1024];
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outAt = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t converted = ::iconv(converter, &in, &inLeft, &outAt, &outLeft);
    // Appended before the result is looked at, because iconv can stop at a fault or a full buffer
    // with good output already written.
    out.utf8.append(buffer, static_cast<std::size_t>(outAt - buffer));
    if (converted != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (bad == BadUnits::kStop) {
      // iconv leaves the input at the unit it refused, so with 4 of 10 bytes left the fault is at
      // offset 6.
      out.stoppedAt = bytes.size() - inLeft;
      break;
    }
    out.utf8.append(kReplacement);
    if (errno != EILSEQ) break;  // a unit cut short at the end
    // iconv does not step over a unit it refuses; without this skip the loop would meet the same
    // one for ever.
    const std::size_t skip = std::min(unit, inLeft);
    in += skip;
    inLeft -= skip;
  }
  ::iconv_close(converter);
  return out;
}

}  // namespace platform
