// File: content/expanded_body_composer.cc

#include "content/expanded_body_composer.h"

#include <string>

#include "platform/foundation/check.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_font.h"

using platform::NSAttributeDictionary;
using platform::NSAttributedString;
using platform::NSMutableAttributedString;
using platform::NSMutableParagraphStyle;
using platform::UIColor;
using platform::UIFont;

std::shared_ptr<NSMutableAttributedString> composeExpandedBody(
    std::span<const std::string_view> items) {
  // Every resource is made before the first item, so that a broken deployment shows on
  // any notification with a body, the empty list included, and never depends on the list.
  auto separatorFont = UIFont::systemFontOfSize(kExpandedBodySeparatorFontSize);

  auto separatorColor = UIColor::colorNamed(kExpandedBodySeparatorColorName);
  NE_CHECK(separatorColor != nullptr, "the asset catalogue has no colour \"" +
                                          std::string(kExpandedBodySeparatorColorName) +
                                          "\", which the expanded body's separator needs");

  const auto separatorStyle = std::make_shared<const NSAttributeDictionary>(
      NSAttributeDictionary{.font = separatorFont, .foregroundColor = separatorColor});
  // Made once and appended as often as needed; each append copies it into the result.
  const auto separator = std::make_shared<NSMutableAttributedString>(
      std::string(kExpandedBodySeparator), separatorStyle);

  auto itemFont = UIFont::fontWithName(kExpandedBodyItemFontName, kExpandedBodyItemFontSize);
  NE_CHECK(itemFont != nullptr, "the device has no face \"" +
                                    std::string(kExpandedBodyItemFontName) +
                                    "\", which the expanded body's items need");

  auto paragraphStyle = std::make_shared<NSMutableParagraphStyle>();
  paragraphStyle->setMinimumLineHeight(kExpandedBodyLineHeight);
  paragraphStyle->setMaximumLineHeight(kExpandedBodyLineHeight);

  // One dictionary shared by every item, so that appending compares styles by identity.
  const auto itemStyle = std::make_shared<const NSAttributeDictionary>(
      NSAttributeDictionary{.font = itemFont, .paragraphStyle = paragraphStyle});

  // Empty, so it holds no run: the item style reaches the result only through the items.
  auto result = std::make_shared<NSMutableAttributedString>(std::string(), itemStyle);

  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto item = std::make_shared<NSAttributedString>(std::string(items[i]), itemStyle);
    result->appendAttributedString(*item);
    // By position only: what an item holds never decides whether a separator follows.
    if (i + 1 < items.size()) result->appendAttributedString(*separator);
  }
  return result;
}
