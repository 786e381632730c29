// Fuzz target: a notification payload's "extendedNotificationData" list, read as the
// content extension reads it (the host's payload parser, then a list of strings from the
// user info), composed into the expanded body (composeExpandedBody). The composer's colour
// comes from the content extension's own asset catalogue in the source tree and its faces
// are the device's defaults, so that nothing the payload holds can stop the process.
//
// Properties: the body's text is the items joined by the separator; its runs cover the
// text exactly, each maximal, and each byte carries the item style (the item face, 27-point
// lines) or the separator style (the system font in the catalogue's colour), as its place
// in the join says.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/expanded_body_composer.h"
#include "platform/foundation/user_info.h"
#include "platform/host/shared/notification_payload.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/ui_resources.h"
#include "tests/fuzz/fuzz_check.h"

using fuzzing::fuzzCheck;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::setAssetCatalog(platform::ProcessContext::current(),
                            std::make_shared<platform::AssetCatalog>(
                                NE_SOURCE_DIR "/bundles/ExpandedViewExtension/Assets.xcassets"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The content extension reads payloads of any size the host was told to accept.
  const auto payload = platform::parseNotificationPayload(text, "payload.json");
  if (!payload) return 0;
  auto items = platform::UserInfoDictionary(**payload).stringListForKey("extendedNotificationData");
  if (!items) return 0;

  auto body = composeExpandedBody(*items);
  fuzzCheck(body != nullptr, "the composer always gives a body");

  // Which style each byte of the join must carry: true for a separator byte.
  std::string joined;
  std::vector<bool> isSeparator;
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (i > 0) {
      joined += kExpandedBodySeparator;
      isSeparator.insert(isSeparator.end(), kExpandedBodySeparator.size(), true);
    }
    joined += (*items)[i];
    isSeparator.insert(isSeparator.end(), (*items)[i].size(), false);
  }
  fuzzCheck(body->string() == joined, "the body is the items joined by the separator");

  std::size_t next = 0;
  const platform::NSAttributeDictionary* previous = nullptr;
  for (const platform::NSAttributeRun& run : body->attributeRuns()) {
    fuzzCheck(run.range.location == next && run.range.length > 0,
              "the runs cover the text in order, none empty");
    fuzzCheck(run.attributes != nullptr, "a run has attributes");
    fuzzCheck(previous == nullptr || !(*previous == *run.attributes), "every run is maximal");
    const platform::NSAttributeDictionary& style = *run.attributes;
    const bool separator = isSeparator[run.range.location];
    for (std::size_t i = run.range.location; i < run.range.location + run.range.length; ++i) {
      fuzzCheck(isSeparator[i] == separator, "a run holds one kind of text");
    }
    fuzzCheck(style.font != nullptr, "every run has a font");
    if (separator) {
      fuzzCheck(
          style.font->isSystemFont() && style.font->pointSize() == kExpandedBodySeparatorFontSize,
          "a separator is in the system font");
      fuzzCheck(style.foregroundColor != nullptr && style.foregroundColor->name() &&
                    *style.foregroundColor->name() == kExpandedBodySeparatorColorName,
                "a separator is in the catalogue's colour");
    } else {
      fuzzCheck(style.font->fontName() == kExpandedBodyItemFontName &&
                    style.font->pointSize() == kExpandedBodyItemFontSize,
                "an item is in the item face");
      fuzzCheck(style.paragraphStyle != nullptr &&
                    style.paragraphStyle->minimumLineHeight() == kExpandedBodyLineHeight &&
                    style.paragraphStyle->maximumLineHeight() == kExpandedBodyLineHeight,
                "an item has fixed lines");
    }
    next = run.range.location + run.range.length;
    previous = run.attributes.get();
  }
  fuzzCheck(next == joined.size(), "the runs end where the text ends");
  return 0;
}
