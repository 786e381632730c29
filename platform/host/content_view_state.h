// File: platform/host/content_view_state.h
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
// Callers: the content extension driver, on the host's main thread, between the host's
// calls into the extension. Pure functions of the objects they are given.

#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>

#include "platform/uikit/ns_attributed_string.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_image_view.h"
#include "platform/uikit/ui_label.h"

namespace platform {

[[nodiscard]] boost::json::object fontJSON(const UIFont& font);
[[nodiscard]] boost::json::object colorJSON(const UIColor& color);
[[nodiscard]] boost::json::object paragraphStyleJSON(const NSParagraphStyle& style);
// Null for a null text; {"string": "", "runs": []} for an empty one.
[[nodiscard]] boost::json::value attributedTextJSON(
    const std::shared_ptr<const NSAttributedString>& text);

// {"image": asset name or null, "file": the picture file the catalogue chose for the
// device and appearance (its name in the imageset) or null}.
[[nodiscard]] boost::json::object imageViewStateJSON(const UIImageView& view);
// {"text": plain text or null, "font": FONT, "lineBreakMode": raw value,
// "attributedText": ATTRIBUTED TEXT or null}: what a label shows.
[[nodiscard]] boost::json::object labelStateJSON(const UILabel& label);
// What any outlet's view shows: a label's or image view's state as above, {} for another.
[[nodiscard]] boost::json::object viewStateJSON(const UIView& view);

}  // namespace platform
