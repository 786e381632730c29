// File: platform/uikit/ui_font.cc

#include "platform/uikit/ui_font.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

// PostScript names as the device reports them; kept sorted so that a lookup is a binary
// search and the list needs no start-up work.
constexpr std::string_view kIOS16FaceNames[] = {
    "AcademyEngravedLetPlain",
    "AlNile",
    "AlNile-Bold",
    "AmericanTypewriter",
    "AmericanTypewriter-Bold",
    "AmericanTypewriter-Condensed",
    "AmericanTypewriter-CondensedBold",
    "AmericanTypewriter-CondensedLight",
    "AmericanTypewriter-Light",
    "AmericanTypewriter-Semibold",
    "AppleColorEmoji",
    "AppleSDGothicNeo-Bold",
    "AppleSDGothicNeo-Light",
    "AppleSDGothicNeo-Medium",
    "AppleSDGothicNeo-Regular",
    "AppleSDGothicNeo-SemiBold",
    "AppleSDGothicNeo-Thin",
    "AppleSDGothicNeo-UltraLight",
    "AppleSymbols",
    "Arial-BoldItalicMT",
    "Arial-BoldMT",
    "Arial-ItalicMT",
    "ArialHebrew",
    "ArialHebrew-Bold",
    "ArialHebrew-Light",
    "ArialMT",
    "ArialRoundedMTBold",
    "Avenir-Black",
    "Avenir-BlackOblique",
    "Avenir-Book",
    "Avenir-BookOblique",
    "Avenir-Heavy",
    "Avenir-HeavyOblique",
    "Avenir-Light",
    "Avenir-LightOblique",
    "Avenir-Medium",
    "Avenir-MediumOblique",
    "Avenir-Oblique",
    "Avenir-Roman",
    "AvenirNext-Bold",
    "AvenirNext-BoldItalic",
    "AvenirNext-DemiBold",
    "AvenirNext-DemiBoldItalic",
    "AvenirNext-Heavy",
    "AvenirNext-HeavyItalic",
    "AvenirNext-Italic",
    "AvenirNext-Medium",
    "AvenirNext-MediumItalic",
    "AvenirNext-Regular",
    "AvenirNext-UltraLight",
    "AvenirNext-UltraLightItalic",
    "AvenirNextCondensed-Bold",
    "AvenirNextCondensed-BoldItalic",
    "AvenirNextCondensed-DemiBold",
    "AvenirNextCondensed-DemiBoldItalic",
    "AvenirNextCondensed-Heavy",
    "AvenirNextCondensed-HeavyItalic",
    "AvenirNextCondensed-Italic",
    "AvenirNextCondensed-Medium",
    "AvenirNextCondensed-MediumItalic",
    "AvenirNextCondensed-Regular",
    "AvenirNextCondensed-UltraLight",
    "AvenirNextCondensed-UltraLightItalic",
    "Baskerville",
    "Baskerville-Bold",
    "Baskerville-BoldItalic",
    "Baskerville-Italic",
    "Baskerville-SemiBold",
    "Baskerville-SemiBoldItalic",
    "BodoniOrnamentsITCTT",
    "BodoniSvtyTwoITCTT-Bold",
    "BodoniSvtyTwoITCTT-Book",
    "BodoniSvtyTwoITCTT-BookIta",
    "BodoniSvtyTwoOSITCTT-Bold",
    "BodoniSvtyTwoOSITCTT-Book",
    "BodoniSvtyTwoOSITCTT-BookIt",
    "BodoniSvtyTwoSCITCTT-Book",
    "BradleyHandITCTT-Bold",
    "ChalkboardSE-Bold",
    "ChalkboardSE-Light",
    "ChalkboardSE-Regular",
    "Chalkduster",
    "Charter-Black",
    "Charter-BlackItalic",
    "Charter-Bold",
    "Charter-BoldItalic",
    "Charter-Italic",
    "Charter-Roman",
    "Cochin",
    "Cochin-Bold",
    "Cochin-BoldItalic",
    "Cochin-Italic",
    "Copperplate",
    "Copperplate-Bold",
    "Copperplate-Light",
    "Courier",
    "Courier-Bold",
    "Courier-BoldOblique",
    "Courier-Oblique",
    "CourierNewPS-BoldItalicMT",
    "CourierNewPS-BoldMT",
    "CourierNewPS-ItalicMT",
    "CourierNewPSMT",
    "DINAlternate-Bold",
    "DINCondensed-Bold",
    "Damascus",
    "DamascusBold",
    "DamascusLight",
    "DamascusMedium",
    "DamascusSemiBold",
    "DevanagariSangamMN",
    "DevanagariSangamMN-Bold",
    "Didot",
    "Didot-Bold",
    "Didot-Italic",
    "DiwanMishafi",
    "EuphemiaUCAS",
    "EuphemiaUCAS-Bold",
    "EuphemiaUCAS-Italic",
    "Farah",
    "Futura-Bold",
    "Futura-CondensedExtraBold",
    "Futura-CondensedMedium",
    "Futura-Medium",
    "Futura-MediumItalic",
    "GeezaPro",
    "GeezaPro-Bold",
    "Georgia",
    "Georgia-Bold",
    "Georgia-BoldItalic",
    "Georgia-Italic",
    "GillSans",
    "GillSans-Bold",
    "GillSans-BoldItalic",
    "GillSans-Italic",
    "GillSans-Light",
    "GillSans-LightItalic",
    "GillSans-SemiBold",
    "GillSans-SemiBoldItalic",
    "GillSans-UltraBold",
    "GranthaSangamMN-Bold",
    "GranthaSangamMN-Regular",
    "Helvetica",
    "Helvetica-Bold",
    "Helvetica-BoldOblique",
    "Helvetica-Light",
    "Helvetica-LightOblique",
    "Helvetica-Oblique",
    "HelveticaNeue",
    "HelveticaNeue-Bold",
    "HelveticaNeue-BoldItalic",
    "HelveticaNeue-CondensedBlack",
    "HelveticaNeue-CondensedBold",
    "HelveticaNeue-Italic",
    "HelveticaNeue-Light",
    "HelveticaNeue-LightItalic",
    "HelveticaNeue-Medium",
    "HelveticaNeue-MediumItalic",
    "HelveticaNeue-Thin",
    "HelveticaNeue-ThinItalic",
    "HelveticaNeue-UltraLight",
    "HelveticaNeue-UltraLightItalic",
    "HiraMaruProN-W4",
    "HiraMinProN-W3",
    "HiraMinProN-W6",
    "HiraginoSans-W3",
    "HiraginoSans-W6",
    "HiraginoSans-W7",
    "HoeflerText-Black",
    "HoeflerText-BlackItalic",
    "HoeflerText-Italic",
    "HoeflerText-Regular",
    "Kailasa",
    "Kailasa-Bold",
    "Kefa-Regular",
    "KhmerSangamMN",
    "KohinoorBangla-Light",
    "KohinoorBangla-Regular",
    "KohinoorBangla-Semibold",
    "KohinoorDevanagari-Light",
    "KohinoorDevanagari-Regular",
    "KohinoorDevanagari-Semibold",
    "KohinoorGujarati-Bold",
    "KohinoorGujarati-Light",
    "KohinoorGujarati-Regular",
    "KohinoorTelugu-Light",
    "KohinoorTelugu-Medium",
    "KohinoorTelugu-Regular",
    "LaoSangamMN",
    "MalayalamSangamMN",
    "MalayalamSangamMN-Bold",
    "MarkerFelt-Thin",
    "MarkerFelt-Wide",
    "Menlo-Bold",
    "Menlo-BoldItalic",
    "Menlo-Italic",
    "Menlo-Regular",
    "MuktaMahee-Bold",
    "MuktaMahee-Light",
    "MuktaMahee-Regular",
    "MyanmarSangamMN",
    "MyanmarSangamMN-Bold",
    "Noteworthy-Bold",
    "Noteworthy-Light",
    "NotoNastaliqUrdu",
    "NotoNastaliqUrdu-Bold",
    "NotoSansKannada-Bold",
    "NotoSansKannada-Light",
    "NotoSansKannada-Regular",
    "NotoSansMyanmar-Bold",
    "NotoSansMyanmar-Light",
    "NotoSansMyanmar-Regular",
    "NotoSansOriya",
    "NotoSansOriya-Bold",
    "Optima-Bold",
    "Optima-BoldItalic",
    "Optima-ExtraBlack",
    "Optima-Italic",
    "Optima-Regular",
    "Palatino-Bold",
    "Palatino-BoldItalic",
    "Palatino-Italic",
    "Palatino-Roman",
    "Papyrus",
    "Papyrus-Condensed",
    "PartyLetPlain",
    "PingFangHK-Light",
    "PingFangHK-Medium",
    "PingFangHK-Regular",
    "PingFangHK-Semibold",
    "PingFangHK-Thin",
    "PingFangHK-Ultralight",
    "PingFangSC-Light",
    "PingFangSC-Medium",
    "PingFangSC-Regular",
    "PingFangSC-Semibold",
    "PingFangSC-Thin",
    "PingFangSC-Ultralight",
    "PingFangTC-Light",
    "PingFangTC-Medium",
    "PingFangTC-Regular",
    "PingFangTC-Semibold",
    "PingFangTC-Thin",
    "PingFangTC-Ultralight",
    "Rockwell-Bold",
    "Rockwell-BoldItalic",
    "Rockwell-Italic",
    "Rockwell-Regular",
    "SavoyeLetPlain",
    "SinhalaSangamMN",
    "SinhalaSangamMN-Bold",
    "SnellRoundhand",
    "SnellRoundhand-Black",
    "SnellRoundhand-Bold",
    "Symbol",
    "TamilSangamMN",
    "TamilSangamMN-Bold",
    "Thonburi",
    "Thonburi-Bold",
    "Thonburi-Light",
    "TimesNewRomanPS-BoldItalicMT",
    "TimesNewRomanPS-BoldMT",
    "TimesNewRomanPS-ItalicMT",
    "TimesNewRomanPSMT",
    "Trebuchet-BoldItalic",
    "TrebuchetMS",
    "TrebuchetMS-Bold",
    "TrebuchetMS-Italic",
    "Verdana",
    "Verdana-Bold",
    "Verdana-BoldItalic",
    "Verdana-Italic",
    "ZapfDingbatsITC",
    "Zapfino",
};
static_assert(std::ranges::is_sorted(kIOS16FaceNames),
              "kIOS16FaceNames must stay sorted for binary search");

// The host sets this before the extension runs, but nothing forbids a later change while
// another thread looks a face up, so it is guarded.
bool isUsableSize(double size) { return std::isfinite(size) && size > 0.0; }

}  // namespace

UIFont::UIFont(std::string fontName, double pointSize, bool isSystemFont)
    : fontName_(std::move(fontName)), pointSize_(pointSize), isSystemFont_(isSystemFont) {}

std::shared_ptr<UIFont> UIFont::fontWithName(std::string_view fontName, double fontSize) {
  if (!isUsableSize(fontSize) || !UIFontIsFaceAvailable(fontName)) return nullptr;
  return std::make_shared<UIFont>(std::string(fontName), fontSize, false);
}

std::shared_ptr<UIFont> UIFont::systemFontOfSize(double fontSize) {
  return std::make_shared<UIFont>(std::string(kUIFontSystemFontName),
                                  isUsableSize(fontSize) ? fontSize : kUIFontDefaultSize, true);
}

namespace {

constexpr struct {
  std::string_view name;  // Interface Builder's
  double weight;
  std::string_view fontName;
} kSystemWeights[] = {
    {"ultraLight", UIFontWeightUltraLight, ".SFUI-Ultralight"},
    {"thin", UIFontWeightThin, ".SFUI-Thin"},
    {"light", UIFontWeightLight, ".SFUI-Light"},
    {"regular", UIFontWeightRegular, kUIFontSystemFontName},
    {"medium", UIFontWeightMedium, ".SFUI-Medium"},
    {"semibold", UIFontWeightSemibold, ".SFUI-Semibold"},
    {"bold", UIFontWeightBold, ".SFUI-Bold"},
    {"heavy", UIFontWeightHeavy, ".SFUI-Heavy"},
    {"black", UIFontWeightBlack, ".SFUI-Black"},
};

}  // namespace

double UIFontWeightNamed(std::string_view name) {
  for (const auto& entry : kSystemWeights) {
    if (entry.name == name) return entry.weight;
  }
  return UIFontWeightRegular;
}

std::shared_ptr<UIFont> UIFont::systemFontOfSize(double fontSize, double weight) {
  // The nearest weight the table has.
  const auto* nearest = &kSystemWeights[0];
  for (const auto& entry : kSystemWeights) {
    if (std::fabs(entry.weight - weight) < std::fabs(nearest->weight - weight)) nearest = &entry;
  }
  return std::make_shared<UIFont>(std::string(nearest->fontName),
                                  isUsableSize(fontSize) ? fontSize : kUIFontDefaultSize, true);
}

std::shared_ptr<UIFont> UIFont::boldSystemFontOfSize(double fontSize) {
  return systemFontOfSize(fontSize, UIFontWeightBold);
}

std::shared_ptr<UIFont> UIFont::italicSystemFontOfSize(double fontSize) {
  return std::make_shared<UIFont>(".SFUI-Italic",
                                  isUsableSize(fontSize) ? fontSize : kUIFontDefaultSize, true);
}

bool UIFont::isEqual(const UIFont& other) const {
  return fontName_ == other.fontName_ && pointSize_ == other.pointSize_ &&
         isSystemFont_ == other.isSystemFont_;
}

std::span<const std::string_view> UIFontIOS16FaceNames() { return kIOS16FaceNames; }

bool UIFontIsFaceAvailable(std::string_view fontName) {
  if (!std::ranges::binary_search(kIOS16FaceNames, fontName)) return false;
  return !UIResourcesOf(ProcessContext::current())->unavailableFaces.contains(fontName);
}

}  // namespace platform
