// File: platform/host/content/content_view_state.h
//
// The JSON forms in which the content extension host reports what the expanded view
// shows (the --result document of ExpandedViewExtension): fonts, colours, paragraph
// styles, attributed text and the outlets' views.
//
//   FONT             {"name", "size", "system": bool}; the system font's name is the host's
//   COLOUR           {"name" (the asset name, or null), "colorSpace", "rgba": [r, g, b, a]}
//   PARAGRAPH STYLE  {"minimumLineHeight", "maximumLineHeight"}
//   ATTRIBUTED TEXT  {"string", "runs": [{"text", "font", "foregroundColor",
//                    "paragraphStyle"}]}, one run per maximal span of equal attributes,
//                    with an attribute that is not set left out
//
// The record is bounded by what the device can show, which is a screen of text: a label's
// text longer than kRecordedTextBytes is recorded cut at that many bytes (text, string and
// runs alike), its runs at most kRecordedRuns, and the label's state then says so with
// "cut": {"textBytes": the whole text's bytes, "runs": the whole text's runs}. A payload
// within the APNs limit never reaches either bound, so its record is as above, whole.
//
// Callers: the content extension driver, on the host's main thread, between the host's
// calls into the extension. Pure functions of the objects they are given.

#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/array.hpp>
#include <cstddef>
#include <memory>

#include "platform/uikit/ns_attributed_string.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_image_view.h"
#include "platform/uikit/ui_label.h"

namespace platform {

// Far past what a content extension shows (some thousand characters on the largest screen)
// and past what a 4096-byte payload can make (16 KiB for a localised text, 14 KiB for a
// list of 2000 items joined): a body of 14 MB made a record of 380 MB, a JSON object per
// attribute run, for text no device shows.
inline constexpr std::size_t kRecordedTextBytes = 64 << 10;
inline constexpr std::size_t kRecordedRuns = 2000;
// A state whose views are as in an earlier state, and which would take more than this,
// is recorded as {"shown", "viewsAsInState": index of that earlier state} (see
// foldRepeatedViews); smaller states are always recorded whole.
inline constexpr std::size_t kRecordedRepeatBytes = 64 << 10;

[[nodiscard]] boost::json::object fontJSON(const UIFont& font);
[[nodiscard]] boost::json::object colorJSON(const UIColor& color);
[[nodiscard]] boost::json::object paragraphStyleJSON(const NSParagraphStyle& style);
// Null for a null text; {"string": "", "runs": []} for an empty one. The string is cut at
// `maxBytes` (at a character's start) and the runs at `maxRuns`, the last run to the cut
// string; `*wholeRuns`, when given, gets the number of runs before the cut.
[[nodiscard]] boost::json::value attributedTextJSON(
    const std::shared_ptr<const NSAttributedString>& text,
    std::size_t maxBytes = kRecordedTextBytes, std::size_t maxRuns = kRecordedRuns,
    std::size_t* wholeRuns = nullptr);

// {"image": asset name or null, "file": the picture file the catalogue chose for the
// device and appearance (its name in the imageset) or null}.
[[nodiscard]] boost::json::object imageViewStateJSON(const UIImageView& view);
// {"text": plain text or null, "font": FONT, "lineBreakMode": raw value,
// "attributedText": ATTRIBUTED TEXT or null}: what a label shows.
[[nodiscard]] boost::json::object labelStateJSON(const UILabel& label);
// What any outlet's view shows: a label's or image view's state as above, {} for another.
[[nodiscard]] boost::json::object viewStateJSON(const UIView& view);

// `states` (one object per notification, "shown" and one member per outlet) with each large
// state whose views equal those of the state before it recorded as {"shown",
// "viewsAsInState": n}, n the index of the state that holds those views whole.
[[nodiscard]] boost::json::array foldRepeatedViews(boost::json::array states);

}  // namespace platform
