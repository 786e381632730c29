// File: platform/render/render_report.cc

#include "platform/render/render_report.h"

#include <glib.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/foundation/file_fault.h"
#include "platform/render/device_glyph_coverage.h"
#include "platform/render/font_substitute.h"
#include "platform/foundation/output_file.h"
#include "platform/uikit/ns_attributed_string.h"

namespace platform {
namespace {

// Gives `text` back unchanged when it is valid UTF-8 and a mended copy otherwise, so that the
// strings put in the report can be serialized as JSON. The length is passed explicitly, so the
// view need not end in a null byte, and a null byte inside it counts as invalid.
std::string validUTF8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  // GLib allocates the mended text and hands it over: it is copied into a std::string before
  // g_free releases it.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string mended(valid);
  g_free(valid);
  return mended;
}

// g_unichar_to_utf8 writes at most six bytes and no terminator, so the string is built from the
// returned length: U+00E9 gives the two bytes C3 A9.
std::string utf8Of(char32_t character) {
  char bytes[6];
  const gint length = g_unichar_to_utf8(static_cast<gunichar>(character), bytes);
  return std::string(bytes, static_cast<std::size_t>(length));
}

boost::json::value cutName(UILabelCut cut) {
  switch (cut) {
    case UILabelCut::kEllipsis:
      return "ellipsis";
    case UILabelCut::kLineLimit:
      return "lines";
    case UILabelCut::kHeight:
      return "height";
    case UILabelCut::kNone:
      break;
  }
  // Reached for kNone, and for a value outside the enumeration; it becomes JSON null.
  return nullptr;
}

// Rounded to a hundredth of a point (a ten-thousandth of the width): the report is read by
// people and compared between runs, and pango's units are 1/1024 point.
double rounded(double value, double perUnit) { return std::round(value * perUnit) / perUnit; }

boost::json::value roomOf(const UILabelDrawing& drawing) {
  // Written as a negated comparison so that a NaN width is turned away along with zero and
  // negative ones, before the division below.
  if (drawing.truncated || drawing.linesDrawn == 0 || !(drawing.width > 0.0)) return nullptr;
  const double fraction = drawing.room / drawing.width;
  // With 9.5 points left of a 355 point width the fraction is 0.02676, reported as 0.0268.
  // "mayCut" compares the unrounded fraction, so rounding cannot move a label across the margin.
  return boost::json::object{
      {"points", rounded(drawing.room, 100.0)},
      {"fraction", rounded(fraction, 10000.0)},
      {"lastLineAllowed", drawing.lastLineAllowed},
      {"mayCut", drawing.lastLineAllowed && fraction < kUIFontSubstituteWidthMargin},
  };
}

boost::json::array fontsOf(const UILabelDrawing& drawing) {
  boost::json::array fonts;
  for (const UIDrawnFont& font : drawing.fonts) {
    fonts.emplace_back(
        boost::json::object{{"family", font.family}, {"style", font.style}, {"file", font.file}});
  }
  return fonts;
}

}  // namespace

boost::json::array UIFontSetJSON() {
  boost::json::array faces;
  for (const UIFontSetFace& face : UIFontSubstituteFontSet()) {
    faces.emplace_back(boost::json::object{
        {"family", face.family},
        {"style", face.style},
        {"file", face.file},
        {"index", face.index},
        {"version", face.version.empty() ? boost::json::value(nullptr)
                                         : boost::json::value(face.version)},
        {"bytes", face.bytes},
    });
  }
  return faces;
}

// An attributed text wins over the plain one even when its string is empty; with neither set the
// result is an empty string.
std::string UILabelGivenText(const UILabel& label) {
  if (const auto& attributed = label.attributedText()) return validUTF8(attributed->string());
  if (const auto& text = label.text()) return validUTF8(*text);
  return {};
}

UIRenderReportLabel UIRenderReportLabelOf(std::string name, const UILabel& label,
                                          const UILabelDrawing& drawing) {
  // The entry holds its own copy of the drawing, so clearing the pointer below leaves the caller's
  // drawing as it was.
  UIRenderReportLabel entry{std::move(name), UILabelGivenText(label), drawing};
  entry.drawing.label = nullptr;  // the report outlives the views
  return entry;
}

// Pads to at least four hexadecimal digits and lets longer values grow: 0x41 gives "U+0041",
// 0x1F600 gives "U+1F600". Eight digits, the prefix and the terminator still fit the buffer.
std::string UICodePointName(char32_t character) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

// One pass over the labels fills all three arrays, so missing glyphs and font families come out in
// label order.
boost::json::object UIRenderReportJSON(const UIRenderReportDocument& report) {
  boost::json::array labels;
  boost::json::array missing;
  boost::json::array fonts;
  for (const UIRenderReportLabel& entry : report.labels) {
    const UILabelDrawing& drawing = entry.drawing;
    for (const UIDrawnFont& font : drawing.fonts) {
      // A linear search rather than a set, which keeps the order in which families are first met.
      if (std::find(fonts.begin(), fonts.end(), boost::json::value(font.family)) == fonts.end()) {
        fonts.emplace_back(font.family);
      }
    }
    // "cutBy" and "room" exclude each other: a label cut by an ellipsis has "cutBy" "ellipsis" and
    // a null "room", while an uncut one has a null "cutBy" whatever `drawing.cutBy` holds.
    labels.emplace_back(boost::json::object{
        {"name", entry.name},
        {"given", entry.given},
        {"shown", drawing.shown},
        {"lines", drawing.linesDrawn},
        {"cut", drawing.truncated},
        {"cutBy", drawing.truncated ? cutName(drawing.cutBy) : boost::json::value(nullptr)},
        {"room", roomOf(drawing)},
        {"fonts", fontsOf(drawing)},
    });
    // Nothing is merged across labels: a character missing from both title and body gets two
    // entries, told apart by "label".
    for (const char32_t character : drawing.missingCharacters) {
      const UIDeviceGlyphCoverage device = UIDeviceGlyphCoverageOf(character);
      missing.emplace_back(boost::json::object{
          {"label", entry.name},
          {"character", UICodePointName(character)},
          {"text", utf8Of(character)},
          {"script", device.script.empty() ? boost::json::value(nullptr)
                                           : boost::json::value(device.script)},
          {"category", UIUnicodeCategoryName(device.category)},
          {"deviceDraws", device.deviceDraws},
      });
    }
  }
  boost::json::object document{
      {"picture", report.picture},
      {"device", report.device.empty() ? boost::json::value(nullptr)
                                       : boost::json::value(report.device)},
      {"appearance", report.appearance.dark ? "dark" : "light"},
      {"contrast", report.appearance.highContrast ? "high" : "normal"},
      {"width", report.width},
      {"height", report.height},
      {"labels", std::move(labels)},
      {"missingGlyphs", std::move(missing)},
      {"fonts", std::move(fonts)},
  };
  // Only a banner gets the key, as null when there is no thumbnail; for another picture a
  // thumbnail set in the report is left out.
  if (report.picture == "banner") {
    const std::optional<UIRenderReportThumbnail>& thumbnail = report.thumbnail;
    document["thumbnail"] =
        thumbnail ? boost::json::value(boost::json::object{
                        {"type", thumbnail->type},
                        {"shows", thumbnail->shows},
                        {"problem", thumbnail->problem.empty()
                                        ? boost::json::value(nullptr)
                                        : boost::json::value(thumbnail->problem)},
                    })
                  : boost::json::value(nullptr);
  }
  return document;
}

// The whole document is serialized before the file is touched. A nonzero code from writeOutputFile
// is an errno value, worded into the error; on success `error` is not set here.
bool UIWriteRenderReport(const UIRenderReportDocument& report, const std::filesystem::path& file,
                         std::shared_ptr<NSError>* error) {
  const std::string document = boost::json::serialize(UIRenderReportJSON(report)) + "\n";
  if (const int code = writeOutputFile(file, document); code != 0) {
    setError(error, NSErrorWithFileFault(FileFault::unwritable(file.string(), errnoText(code))));
    return false;
  }
  return true;
}

}  // namespace platform
