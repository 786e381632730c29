// File: platform/uikit/asset_catalog/asset_catalog_internal.h
//
// Private to platform_uikit: the reading of Contents.json that colour sets
// (asset_color_set.cc) and image sets (asset_image_set.cc) share, and the name check the
// catalogue (asset_catalog.cc) shares with image sets. Nothing outside those files
// includes it; the public entry is platform/uikit/asset_catalog/asset_catalog.h.
//
// Thread contract: plain functions of their arguments; any thread.

#pragma once

#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/ns_error.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/ui_appearance.h"

namespace platform::asset_contents {

namespace json = boost::json;

std::shared_ptr<NSError> contentsError(std::string description);

// Quotes a text from the file for a message, shortened so that a hostile file cannot make
// the message large, with control characters shown as \u{XX}.
std::string shownText(std::string_view text);

// Parses `text` as one JSON document; the error gives the 1-based line and column.
std::optional<json::value> parseJSON(std::string_view text, std::shared_ptr<NSError>* error);

// 0 for the device's own idiom, 1 for universal (or none given), nothing for another
// device's entry.
std::optional<int> idiomRank(const json::object& entry);

// How well a colour entry's `appearances` suit `appearance`: nothing when the entry is for
// another appearance (or names one this device does not have), else how many of its traits
// it matches, luminosity counting above contrast. An entry without the list (or with an
// empty one) is for every appearance and matches none.
std::optional<int> appearanceSpecificity(const json::object& entry, UIAppearance appearance);

bool isUsableAssetName(std::string_view name);

// The list named `key` at the top of a Contents.json document, which both kinds of set
// have; null, with the error set, when the document is no object or has no such list.
const json::array* topLevelList(const json::value& document, const char* key,
                                std::shared_ptr<NSError>* error);

}  // namespace platform::asset_contents
