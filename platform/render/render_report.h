// File: platform/render/render_report.h
//
// The report of one drawn picture (the banner, the expanded notification): what each of its
// labels was given and shows, how many lines, whether and how it was cut, and the
// characters that no installed font could draw, for the campaign review to read beside
// the picture. Written as one JSON document:
//
//   {"picture": "banner", "device": "iphone-se-3", "appearance": "light",
//    "contrast": "normal", "width": 750, "height": 236,
//    "labels": [{"name": "title", "given": "...", "shown": "...\u2026", "lines": 1,
//                "cut": true, "cutBy": "ellipsis", "room": null},
//               {"name": "body", "given": "...", "shown": "...", "lines": 2, "cut": false,
//                "cutBy": null, "room": {"points": 9.5, "fraction": 0.0268,
//                                        "lastLineAllowed": true, "mayCut": true},
//                "fonts": [{"family": "Roboto", "style": "Regular",
//                           "file": "/usr/share/fonts/.../Roboto-Regular.ttf"}]}],
//    "missingGlyphs": [{"label": "body", "character": "U+E0FF", "text": "\ue0ff",
//                       "script": null, "category": "private-use", "deviceDraws": false}],
//    "fonts": ["Roboto", "Noto Sans CJK JP"],
//    "thumbnail": {"type": "public.png", "shows": "picture", "problem": null}}
//
// "device" is null for the banner drawn without --device. "cutBy" is "ellipsis", "lines"
// (numberOfLines reached), "height" (the label's height held no more lines) or null.
// "room" (null for a cut or empty label) is what the last drawn line leaves of the label's
// width, in points and as a share of it; "lastLineAllowed" whether that line is the last
// the label's numberOfLines allows; "mayCut" whether it is and the share is under the
// substitute fonts' width margin (kUIFontSubstituteWidthMargin): the device's own, wider
// or narrower face may cut such a text.
// "fonts" (each label has it; empty for an empty label) are the fonts whose glyphs the
// drawn lines show, each once in drawing order, from pango's runs after shaping: the
// label's own substitute and every fallback font that drew a character of it (a run drawn
// only as unknown-glyph boxes names none). "file" is as --list-fonts lists it.
// "missingGlyphs" has one entry per distinct character per label, in drawing order, from
// pango's own unknown glyphs after shaping (not from a guess at scripts): characters no
// font of the renderer's set draws. "script", "category" and "deviceDraws" say whether the
// device's own fonts draw it, from platform/render/device_glyph_coverage.h's table, not
// from this machine's fonts.
//
// The document's "fonts" are the families of all its labels' "fonts", each once, in drawing
// order: what a change of the renderer's fonts can have changed in this picture.
//
// Callers: the banner tool and the content program, on the thread that drew the picture.
//
// Example:
//   platform::UIRenderReportDocument report{.picture = "banner", .device = "iphone-15", ...};
//   report.labels.push_back(platform::UIRenderReportLabelOf("title", *title, drawing));
//   if (!platform::UIWriteRenderReport(report, "banner.json", &error)) { /* say why */ }

#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ns_error.h"
#include "platform/render/view_renderer.h"
#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_label.h"

namespace platform {

// One drawn label under the name the report gives it.
struct UIRenderReportLabel {
  std::string name;   // "title", or an outlet's name: "contentLabel"
  std::string given;  // the whole text the label was given, as valid UTF-8
  UILabelDrawing drawing;
};

// The banner's thumbnail: what it shows for the notification's first attachment, and,
// where the attachment is not drawn as the device would draw it, why. Written as
//   "thumbnail": {"type": "public.png", "shows": "tile",
//                 "problem": "expected a picture of at most 16384 pixels a side, not 20000x100"}
// "shows" is "picture" (a PNG, JPEG or GIF), "video-frame", "audio" (the note's tile) or
// "tile" (the marked tile of an attachment that cannot be drawn); "problem" is null when
// nothing is wrong. The problem names no file: the attachment's file is the download's
// temporary one, different from run to run.
struct UIRenderReportThumbnail {
  std::string type;     // the attachment's uniform type identifier
  std::string shows;    // "picture", "video-frame", "audio" or "tile"
  std::string problem;  // empty: none
};

struct UIRenderReportDocument {
  std::string picture;  // "banner" or "notification"
  std::string device;   // the device's slug; empty: none given (null)
  UIAppearance appearance{};
  int width = 0;  // the picture's pixels
  int height = 0;
  std::vector<UIRenderReportLabel> labels;
  // The banner's report has "thumbnail", null without an attachment; the expanded
  // notification's has none.
  std::optional<UIRenderReportThumbnail> thumbnail;
};

// The whole text of `label` (its attributed text's string, else its text), with invalid
// UTF-8 replaced as the renderer draws it.
[[nodiscard]] std::string UILabelGivenText(const UILabel& label);

// The entry of `label` drawn as `drawing`.
[[nodiscard]] UIRenderReportLabel UIRenderReportLabelOf(std::string name, const UILabel& label,
                                                        const UILabelDrawing& drawing);

// "U+E0FF", "U+1F600".
[[nodiscard]] std::string UICodePointName(char32_t character);

[[nodiscard]] boost::json::object UIRenderReportJSON(const UIRenderReportDocument& report);

// The renderer's font set (UIFontSubstituteFontSet) as the drawing programs' --list-fonts
// prints it: [{"family", "style", "file", "index", "version", "bytes"}], "version" null
// where the font records none. A report's "fonts" name files of this listing.
[[nodiscard]] boost::json::array UIFontSetJSON();

// Writes the report to `file` as an output file of the command line is written (a regular
// file is replaced whole). False with an error that names the file and the system's reason.
[[nodiscard]] bool UIWriteRenderReport(const UIRenderReportDocument& report,
                                       const std::filesystem::path& file,
                                       std::shared_ptr<NSError>* error);

}  // namespace platform
