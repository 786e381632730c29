// The renderer on view trees made in code: picture sizes, pictures placed by content mode
// and cut at their view, text inside its label only, line-break modes and truncation,
// attributed runs' colours and line heights. Every check reads the drawn pixels.

#include "platform/render/view_renderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/uikit/ns_attributed_string.h"
#include "platform/uikit/ui_image_view.h"
#include "tests/platform/render/picture_fixtures.h"
#include "tests/platform/render/rendered_pixels.h"

namespace platform {
namespace {

using platform::testing::PixelRect;
using platform::testing::pixelRect;
using platform::testing::Pixels;
using platform::testing::RGBA;
using platform::testing::TempDir;
using ::testing::HasSubstr;

constexpr RGBA kBlack{0, 0, 0, 255};
constexpr RGBA kWhite{255, 255, 255, 255};
constexpr RGBA kRed{255, 0, 0, 255};
constexpr RGBA kGreen{0, 255, 0, 255};
constexpr RGBA kBlue{0, 0, 255, 255};

std::shared_ptr<UIColor> colour(const RGBA& c) {
  return UIColor::colorWithRed(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

std::shared_ptr<UIView> rootView(double width, double height, const RGBA& background) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, width, height));
  root->setBackgroundColor(colour(background));
  return root;
}

UIRenderedPicture render(const UIView& root, double scale = kUIScreenScale) {
  std::shared_ptr<NSError> error;
  auto picture = UIRenderView(root, scale, &error);
  if (!picture) {
    ADD_FAILURE() << error->localizedDescription();
    return UIRenderedPicture{};
  }
  return std::move(*picture);
}

// A PNG of `width` x `height` pixels, its left half red and its right half blue.
std::filesystem::path twoColourPicture(const TempDir& dir, int width, int height) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  CairoContext context(cairo_create(surface.get()));
  cairo_set_source_rgb(context.get(), 1, 0, 0);
  cairo_rectangle(context.get(), 0, 0, width / 2, height);
  cairo_fill(context.get());
  cairo_set_source_rgb(context.get(), 0, 0, 1);
  cairo_rectangle(context.get(), width / 2, 0, width - width / 2, height);
  cairo_fill(context.get());
  const auto file = dir.path() / "two-colours@2x.png";
  std::shared_ptr<NSError> error;
  EXPECT_TRUE(writePNGFile(surface.get(), file, &error));
  return file;
}

const std::string kLongText =
    "Autumn is here and the garden shop has new sunflower seeds, terracotta pots, gloves, "
    "watering cans, bulbs for the spring and everything else a balcony needs this season.";

TEST(ViewRendererTest, ThePictureIsTheRootSizeTimesTheScale) {
  const struct {
    double width, height, scale;
    int pixelWidth, pixelHeight;
  } kCases[] = {
      {375, 300, 2, 750, 600},
      {100, 50, 1, 100, 50},
      {100, 50, 3, 300, 150},
      {10.5, 3.2, 2, 21, 7},  // a part of a pixel is a whole one
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto root = rootView(c.width, c.height, kGreen);
    const UIRenderedPicture picture = render(*root, c.scale);
    ASSERT_TRUE(picture.surface);
    const Pixels pixels(picture.surface.get());
    EXPECT_EQ(pixels.width(), c.pixelWidth);
    EXPECT_EQ(pixels.height(), c.pixelHeight);
    // Every pixel the root covers whole is its colour (a part of a pixel is blended).
    const int whole = static_cast<int>(std::floor(c.width * c.scale)) *
                      static_cast<int>(std::floor(c.height * c.scale));
    EXPECT_EQ(pixels.count(pixels.all(), [](const RGBA& p) { return p.near(kGreen, 0); }), whole);
  }
}

TEST(ViewRendererTest, ARootWithoutPixelsOrTooLargeIsAnError) {
  const struct {
    double width, height;
  } kCases[] = {{0, 0}, {100, 0}, {20000, 10}, {std::numeric_limits<double>::infinity(), 10}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto root = rootView(c.width, c.height, kGreen);
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(UIRenderView(*root, 2.0, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("cannot be drawn"));
  }
}

TEST(ViewRendererTest, ThePictureIsPlacedAsTheContentModeSaysAndCutAtItsView) {
  TempDir dir;
  // 40 x 20 pixels at 2x: 20 x 10 points.
  const auto file = twoColourPicture(dir, 40, 20);
  const struct {
    const char* label;
    UIViewContentMode mode;
    // Points in the 40 x 40 image view (at 10, 10 in the root) and what each shows.
    std::vector<std::pair<CGPoint, RGBA>> expected;
  } kCases[] = {
      {"scale to fill",
       UIViewContentModeScaleToFill,
       {{{5, 2}, kRed}, {{35, 38}, kBlue}, {{17, 20}, kRed}, {{23, 20}, kBlue}}},
      {"aspect fit: bars above and below",
       UIViewContentModeScaleAspectFit,
       {{{5, 5}, kGreen}, {{5, 20}, kRed}, {{35, 20}, kBlue}, {{35, 35}, kGreen}}},
      {"aspect fill: cut at the sides",
       UIViewContentModeScaleAspectFill,
       {{{2, 2}, kRed}, {{38, 38}, kBlue}, {{16, 2}, kRed}, {{24, 2}, kBlue}}},
      {"centre at its own size",
       UIViewContentModeCenter,
       {{{5, 20}, kGreen}, {{12, 20}, kRed}, {{28, 20}, kBlue}, {{20, 12}, kGreen}}},
      {"top left at its own size",
       UIViewContentModeTopLeft,
       {{{2, 2}, kRed}, {{18, 8}, kBlue}, {{30, 30}, kGreen}}},
      {"bottom right at its own size",
       UIViewContentModeBottomRight,
       {{{22, 32}, kRed}, {{38, 38}, kBlue}, {{5, 5}, kGreen}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const auto root = rootView(60, 60, kBlack);
    auto imageView = std::make_shared<UIImageView>(CGRectMake(10, 10, 40, 40));
    imageView->setBackgroundColor(colour(kGreen));
    imageView->setContentMode(c.mode);
    imageView->setImage(std::make_shared<UIImage>("two-colours", file, 2.0, 40, 20));
    root->addSubview(imageView);
    const UIRenderedPicture picture = render(*root);
    const Pixels pixels(picture.surface.get());
    EXPECT_TRUE(picture.report.problems.empty());
    for (const auto& [point, expected] : c.expected) {
      SCOPED_TRACE(std::to_string(point.x) + ", " + std::to_string(point.y));
      const RGBA got =
          pixels.at(static_cast<int>((10 + point.x) * 2), static_cast<int>((10 + point.y) * 2));
      EXPECT_TRUE(got.near(expected, 2)) << got.r << " " << got.g << " " << got.b;
    }
    // Nothing of the picture outside the image view, whatever the mode.
    int outside = 0;
    for (int y = 0; y < pixels.height(); ++y) {
      for (int x = 0; x < pixels.width(); ++x) {
        if (!pixelRect(10, 10, 40, 40, 2).contains(x, y))
          outside += !pixels.at(x, y).near(kBlack, 0);
      }
    }
    EXPECT_EQ(outside, 0);
  }
}

TEST(ViewRendererTest, APictureThatCannotBeReadIsReportedAndTheRestDrawn) {
  TempDir dir;
  const auto root = rootView(40, 40, kGreen);
  auto imageView = std::make_shared<UIImageView>(CGRectMake(0, 0, 40, 40));
  imageView->setImage(
      std::make_shared<UIImage>("bg_missing", dir.path() / "missing@2x.png", 2.0, 80, 80));
  root->addSubview(imageView);
  const UIRenderedPicture picture = render(*root);
  ASSERT_EQ(picture.report.problems.size(), 1u);
  EXPECT_THAT(picture.report.problems[0], HasSubstr("\"bg_missing\""));
  EXPECT_THAT(picture.report.problems[0], HasSubstr("missing@2x.png"));
  const Pixels pixels(picture.surface.get());
  EXPECT_EQ(pixels.count(pixels.all(), [](const RGBA& p) { return p.near(kGreen, 0); }), 80 * 80);
}

// The left half red, the right half blue, as an SVG of `width` x `height` points.
std::string twoColourSVG(double width, double height) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  const std::string half = std::to_string(width / 2);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\"><rect width=\"" + half + "\" height=\"" + h + "\" fill=\"red\"/><rect x=\"" + half +
         "\" width=\"" + half + "\" height=\"" + h + "\" fill=\"blue\"/></svg>";
}

void twoColourPDF(const std::filesystem::path& file, double width, double height) {
  platform::testing::writePDF(file, width, height, [width, height](cairo_t* context) {
    cairo_set_source_rgb(context, 1, 0, 0);
    cairo_rectangle(context, 0, 0, width / 2, height);
    cairo_fill(context);
    cairo_set_source_rgb(context, 0, 0, 1);
    cairo_rectangle(context, width / 2, 0, width / 2, height);
    cairo_fill(context);
  });
}

// One picture of every format, 20 x 10 points, its left half red and its right half blue.
struct EveryFormat {
  TempDir dir;
  std::filesystem::path png = dir.path() / "two@2x.png";
  std::filesystem::path jpeg = dir.path() / "two@2x.jpg";
  std::filesystem::path heif = dir.path() / "two@2x.heic";
  std::filesystem::path pdf = dir.path() / "two.pdf";
  std::filesystem::path svg = dir.writeFile("two.svg", twoColourSVG(20, 10));
  EveryFormat() {
    const auto surface = platform::testing::twoColourSurface(40, 20, 0xFF0000, 0x0000FF);
    platform::testing::writePNG(surface.get(), png);
    platform::testing::writeHEIF(heif, surface.get());
    platform::testing::writeJPEG(jpeg, 40, 20, [](int, unsigned char* rgb) {
      for (int x = 0; x < 40; ++x) {
        rgb[3 * x] = x < 20 ? 255 : 0;
        rgb[3 * x + 1] = 0;
        rgb[3 * x + 2] = x < 20 ? 0 : 255;
      }
    });
    twoColourPDF(pdf, 20, 10);
  }
};

TEST(ViewRendererTest, APictureOfEveryFormatIsDrawnAtTheViewsSize) {
  const EveryFormat files;
  const struct {
    const char* label;
    std::filesystem::path file;
    double scale;
    bool preservesVector;
    int tolerance;  // lossy formats differ a little
  } kCases[] = {
      {"PNG", files.png, 2.0, false, 2},
      {"JPEG", files.jpeg, 2.0, false, 40},
      {"HEIF", files.heif, 2.0, false, 40},
      {"PDF", files.pdf, 1.0, true, 2},
      {"PDF as a bitmap", files.pdf, 1.0, false, 2},
      {"SVG", files.svg, 1.0, true, 2},
      {"SVG as a bitmap", files.svg, 1.0, false, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const UIImage::AssetProperties properties{.preservesVectorRepresentation = c.preservesVector};
    const auto image = std::make_shared<UIImage>("two", c.file, c.scale, 0, 0, properties);
    // Scale to fill over 40 x 20 points; at its own size (20 x 10 points) in the centre of
    // a 40 x 40 view.
    const auto root = rootView(100, 50, kBlack);
    auto filled = std::make_shared<UIImageView>(CGRectMake(0, 0, 40, 20));
    filled->setImage(image);
    auto centred = std::make_shared<UIImageView>(CGRectMake(50, 0, 40, 40));
    centred->setContentMode(UIViewContentModeCenter);
    centred->setBackgroundColor(colour(kGreen));
    centred->setImage(image);
    root->addSubview(filled);
    root->addSubview(centred);
    const UIRenderedPicture picture = render(*root);
    EXPECT_TRUE(picture.report.problems.empty())
        << (picture.report.problems.empty() ? "" : picture.report.problems[0]);
    const Pixels pixels(picture.surface.get());
    const struct {
      CGPoint point;
      RGBA colour;
    } kExpected[] = {
        {{2, 2}, kRed},     {{18, 18}, kRed},   {{22, 2}, kBlue},  {{38, 18}, kBlue},
        {{45, 10}, kBlack}, {{55, 20}, kGreen}, {{62, 20}, kRed},  {{78, 20}, kBlue},
        {{70, 12}, kGreen}, {{70, 28}, kGreen}, {{62, 16}, kRed},  {{78, 24}, kBlue},
    };
    for (const auto& e : kExpected) {
      SCOPED_TRACE(std::to_string(e.point.x) + ", " + std::to_string(e.point.y));
      const RGBA got = pixels.at(static_cast<int>(e.point.x * 2), static_cast<int>(e.point.y * 2));
      EXPECT_TRUE(got.near(e.colour, c.tolerance)) << got.r << " " << got.g << " " << got.b;
    }
  }
}

TEST(ViewRendererTest, AVectorPictureStaysSharpWhenEnlargedOnlyInItsVectorForm) {
  TempDir dir;
  const auto svg = dir.writeFile("small.svg", twoColourSVG(4, 4));
  const auto pdf = dir.path() / "small.pdf";
  twoColourPDF(pdf, 4, 4);
  const struct {
    const char* label;
    std::filesystem::path file;
    bool preservesVector;
    bool sharp;
  } kCases[] = {
      {"SVG, vector form kept", svg, true, true},
      {"SVG, a bitmap of 8 x 8 pixels enlarged", svg, false, false},
      {"PDF, vector form kept", pdf, true, true},
      {"PDF, a bitmap enlarged", pdf, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const auto root = rootView(100, 100, kBlack);
    auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 100, 100));
    view->setImage(std::make_shared<UIImage>(
        "small", c.file, 1.0, 0, 0,
        UIImage::AssetProperties{.preservesVectorRepresentation = c.preservesVector}));
    root->addSubview(view);
    const UIRenderedPicture picture = render(*root);
    ASSERT_TRUE(picture.report.problems.empty()) << picture.report.problems[0];
    const Pixels pixels(picture.surface.get());
    // Across the middle row the edge between red and blue is one pixel drawn from the
    // vectors; an enlarged bitmap blends over many.
    const int blended = pixels.count(PixelRect{0, 100, 200, 101}, [](const RGBA& p) {
      return !p.near(kRed, 8) && !p.near(kBlue, 8);
    });
    if (c.sharp) {
      EXPECT_LE(blended, 2);
    } else {
      EXPECT_GE(blended, 10);
    }
    EXPECT_TRUE(pixels.at(5, 100).near(kRed, 2));
    EXPECT_TRUE(pixels.at(195, 100).near(kBlue, 2));
  }
}

TEST(ViewRendererTest, ATemplatePictureIsItsShapeInTheViewsTint) {
  TempDir dir;
  // A black square in the middle of a transparent 20 x 20 points.
  const auto square = dir.writeFile(
      "square.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
      "<rect x=\"5\" y=\"5\" width=\"10\" height=\"10\" fill=\"black\"/></svg>");
  // Red on the left, transparent on the right.
  const auto halfPNG = dir.path() / "half@2x.png";
  platform::testing::writePNG(
      platform::testing::twoColourSurface(40, 40, 0xFF0000, 0, /*transparentRight=*/true).get(),
      halfPNG);
  const auto opaqueJPEG = dir.path() / "opaque.jpg";
  platform::testing::writeJPEG(opaqueJPEG, 40, 40,
                               [](int, unsigned char* rgb) { std::fill_n(rgb, 40 * 3, 200); });
  constexpr RGBA kSystemBlue{0, 122, 255, 255};
  const struct {
    const char* label;
    std::filesystem::path file;
    double scale;
    bool templateByIntent;
    UIImageRenderingMode mode;
    std::shared_ptr<UIColor> viewTint;  // null: none of its own
    std::shared_ptr<UIColor> rootTint;
    RGBA inside;   // at the middle of the view
    RGBA outside;  // at its top right corner
  } kCases[] = {
      {"the view's own tint", square, 1.0, true, UIImageRenderingModeAutomatic, colour(kGreen),
       colour(kRed), kGreen, kWhite},
      {"the superview's tint", square, 1.0, true, UIImageRenderingModeAutomatic, nullptr,
       colour(kRed), kRed, kWhite},
      {"no tint anywhere: system blue", square, 1.0, true, UIImageRenderingModeAutomatic, nullptr,
       nullptr, kSystemBlue, kWhite},
      {"a template asked for in code", square, 1.0, false, UIImageRenderingModeAlwaysTemplate,
       colour(kGreen), nullptr, kGreen, kWhite},
      {"a template drawn as its original", square, 1.0, true, UIImageRenderingModeAlwaysOriginal,
       colour(kGreen), nullptr, kBlack, kWhite},
      {"not a template", square, 1.0, false, UIImageRenderingModeAutomatic, colour(kGreen),
       nullptr, kBlack, kWhite},
      {"a PNG's alpha", halfPNG, 2.0, true, UIImageRenderingModeAutomatic, colour(kBlue), nullptr,
       kWhite, kWhite},
      {"an opaque JPEG is all tint", opaqueJPEG, 1.0, true, UIImageRenderingModeAutomatic,
       colour(kBlue), nullptr, kBlue, kBlue},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const auto root = rootView(40, 40, kBlack);
    root->setTintColor(c.rootTint);
    auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 40, 40));
    view->setBackgroundColor(colour(kWhite));
    view->setTintColor(c.viewTint);
    view->setImage(std::make_shared<UIImage>(
                       "icon", c.file, c.scale, 0, 0,
                       UIImage::AssetProperties{.templateByIntent = c.templateByIntent,
                                                .preservesVectorRepresentation = true})
                       ->imageWithRenderingMode(c.mode));
    root->addSubview(view);
    const UIRenderedPicture picture = render(*root);
    ASSERT_TRUE(picture.report.problems.empty()) << picture.report.problems[0];
    const Pixels pixels(picture.surface.get());
    const RGBA inside = pixels.at(44, 40);
    const RGBA outside = pixels.at(76, 4);
    EXPECT_TRUE(inside.near(c.inside, 2)) << inside.r << " " << inside.g << " " << inside.b;
    EXPECT_TRUE(outside.near(c.outside, 2)) << outside.r << " " << outside.g << " " << outside.b;
    if (c.file == halfPNG) {
      // The PNG's opaque left half is the tint, whatever its own colour.
      EXPECT_TRUE(pixels.at(10, 40).near(kBlue, 2));
    }
  }
}

// A one-page PDF of 20 x 20 points whose content stream is `content`, written by hand (with
// its cross-reference table) so that it can hold what cairo would never write.
std::string handWrittenPDF(const std::string& content) {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST(ViewRendererTest, ADocumentThatBreaksItsDrawingLeavesTheOtherViewsDrawn) {
  TempDir dir;
  // A matrix of 10^300 a side has no inverse: cairo stops drawing in that context for good.
  const std::string huge = "1" + std::string(300, '0');
  const auto pdf = dir.writeFile(
      "degenerate.pdf", handWrittenPDF("q " + huge + " 0 0 " + huge +
                                       " 0 0 cm 1 0 0 rg 0 0 1 1 re f Q 0 0 1 rg 0 0 20 20 re f"));
  for (const bool preservesVector : {true, false}) {
    SCOPED_TRACE(preservesVector ? "vector form" : "bitmap");
    const auto root = rootView(60, 20, kBlack);
    auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 20, 20));
    view->setImage(std::make_shared<UIImage>(
        "broken", pdf, 1.0, 0, 0,
        UIImage::AssetProperties{.preservesVectorRepresentation = preservesVector}));
    auto after = std::make_shared<UIView>(CGRectMake(40, 0, 20, 20));
    after->setBackgroundColor(colour(kGreen));
    root->addSubview(view);
    root->addSubview(after);
    const UIRenderedPicture picture = render(*root);
    ASSERT_EQ(picture.report.problems.size(), 1u);
    EXPECT_THAT(picture.report.problems[0], HasSubstr("\"broken\" is not drawn"));
    EXPECT_THAT(picture.report.problems[0], HasSubstr("invalid matrix"));
    const Pixels pixels(picture.surface.get());
    EXPECT_TRUE(pixels.at(100, 20).near(kGreen, 0)) << "the view after it is drawn";
    EXPECT_TRUE(pixels.at(60, 20).near(kBlack, 0)) << "so is the root between them";
  }
}

TEST(ViewRendererTest, HiddenViewsAndTheirSubviewsAreNotDrawn) {
  const auto root = rootView(40, 40, kBlack);
  auto hidden = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
  hidden->setBackgroundColor(colour(kRed));
  hidden->setHidden(true);
  auto inside = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  inside->setBackgroundColor(colour(kBlue));
  hidden->addSubview(inside);
  auto shown = std::make_shared<UIView>(CGRectMake(20, 20, 20, 20));
  shown->setBackgroundColor(colour(kGreen));
  root->addSubview(hidden);
  root->addSubview(shown);
  const Pixels pixels(render(*root).surface.get());
  EXPECT_EQ(pixels.count(pixels.all(), [](const RGBA& p) { return p.near(kGreen, 0); }), 40 * 40);
  EXPECT_EQ(pixels.count(pixels.all(), [](const RGBA& p) { return p.near(kBlack, 0); }),
            80 * 80 - 40 * 40);
}

TEST(ViewRendererTest, AlphaFadesAViewWithItsSubviewsAndClippingCutsThemAtItsBounds) {
  const auto root = rootView(40, 40, kBlack);
  // Half-transparent red with an opaque red subview: one layer, so both halves alike.
  auto faded = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
  faded->setBackgroundColor(colour(kRed));
  faded->setAlpha(0.5);
  auto over = std::make_shared<UIView>(CGRectMake(0, 0, 10, 20));
  over->setBackgroundColor(colour(kRed));
  faded->addSubview(over);
  // A clipping view whose subview reaches past it, and one at alpha 0.
  auto clipping = std::make_shared<UIView>(CGRectMake(20, 0, 10, 10));
  clipping->setClipsToBounds(true);
  auto wide = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
  wide->setBackgroundColor(colour(kGreen));
  clipping->addSubview(wide);
  auto invisible = std::make_shared<UIView>(CGRectMake(0, 20, 20, 20));
  invisible->setBackgroundColor(colour(kBlue));
  invisible->setAlpha(0.0);
  root->addSubview(faded);
  root->addSubview(clipping);
  root->addSubview(invisible);
  const Pixels pixels(render(*root).surface.get());
  const RGBA kHalfRed{128, 0, 0, 255};
  EXPECT_EQ(pixels.count(pixelRect(0, 0, 20, 20, 2), [&](const RGBA& p) { return p.near(kHalfRed, 1); }),
            40 * 40);
  EXPECT_EQ(pixels.count(pixelRect(20, 0, 10, 10, 2), [](const RGBA& p) { return p.near(kGreen, 0); }),
            20 * 20);
  // Nothing of the wide subview past its clipping superview, nothing of the invisible one.
  EXPECT_EQ(pixels.count(pixels.all(), [](const RGBA& p) { return p.near(kGreen, 0); }), 20 * 20);
  EXPECT_EQ(pixels.count(pixels.all(), [](const RGBA& p) { return p.near(kBlue, 0); }), 0);
}

// A white label of `frame` on a black 240 x 160 root.
struct LabelScene {
  std::shared_ptr<UIView> root = rootView(240, 160, kBlack);
  std::shared_ptr<UILabel> label;
  explicit LabelScene(CGRect frame) : label(std::make_shared<UILabel>(frame)) {
    label->setTextColor(colour(kWhite));
    root->addSubview(label);
  }
};

TEST(ViewRendererTest, TextIsDrawnInsideItsLabelAndNowhereElse) {
  const struct {
    const char* label;
    NSLineBreakMode mode;
    long lines;
  } kCases[] = {
      {"one line cut at the tail", NSLineBreakByTruncatingTail, 1},
      {"one line clipped", NSLineBreakByClipping, 1},
      {"wrapped words, as many lines as fit", NSLineBreakByWordWrapping, 0},
      {"truncated at the head", NSLineBreakByTruncatingHead, 0},
      {"truncated in the middle", NSLineBreakByTruncatingMiddle, 2},
  };
  const CGRect frame = CGRectMake(30, 40, 150, 50);
  const auto inFrame = pixelRect(frame.origin.x, frame.origin.y, frame.size.width,
                                 frame.size.height, kUIScreenScale);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    LabelScene scene(frame);
    scene.label->setText(kLongText);
    scene.label->setLineBreakMode(c.mode);
    scene.label->setNumberOfLines(c.lines);
    const UIRenderedPicture picture = render(*scene.root);
    const Pixels pixels(picture.surface.get());
    const auto isText = [](const RGBA& p) { return !p.near(kBlack, 0); };
    const int all = pixels.count(pixels.all(), isText);
    EXPECT_GT(all, 500);
    EXPECT_EQ(pixels.count(inFrame, isText), all);
    const UILabelDrawing* drawing = picture.report.drawingOf(*scene.label);
    ASSERT_NE(drawing, nullptr);
    EXPECT_TRUE(drawing->truncated);
  }
}

// The drawing says what each label shows and why its text did not all show: the text of
// its lines to and with the ellipsis, and whether the ellipsis, numberOfLines or the
// label's height cut it.
TEST(ViewRendererTest, TheDrawingSaysWhatIsShownAndWhatCutIt) {
  const std::string ellipsis = "\u2026";
  const struct {
    const char* label;
    std::string text;
    NSLineBreakMode mode;
    long lines;
    UILabelCut cutBy;
    const char* shownStart;  // what the shown text starts with
    bool endsInEllipsis;
  } kCases[] = {
      {"short text", "Wool coats", NSLineBreakByTruncatingTail, 0, UILabelCut::kNone, "Wool coats",
       false},
      {"tail, as many lines as fit", kLongText, NSLineBreakByTruncatingTail, 0,
       UILabelCut::kEllipsis, "Autumn is here", true},
      {"tail, two lines", kLongText, NSLineBreakByTruncatingTail, 2, UILabelCut::kEllipsis,
       "Autumn is here", true},
      {"head, one line", kLongText, NSLineBreakByTruncatingHead, 1, UILabelCut::kEllipsis,
       "\u2026", false},
      {"word wrap, two lines", kLongText, NSLineBreakByWordWrapping, 2, UILabelCut::kLineLimit,
       "Autumn is here", false},
      {"word wrap, as many lines as fit", kLongText, NSLineBreakByWordWrapping, 0,
       UILabelCut::kHeight, "Autumn is here", false},
      {"one line clipped", kLongText, NSLineBreakByClipping, 1, UILabelCut::kLineLimit,
       "Autumn is here", false},
      {"paragraphs, tail, as many lines as fit", "Autumn is here.\u2028" + kLongText + "\n" + kLongText,
       NSLineBreakByTruncatingTail, 0, UILabelCut::kEllipsis, "Autumn is here.\u2028Autumn", true},
  };
  const CGRect frame = CGRectMake(20, 20, 200, 70);  // about three lines of 17 points
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    LabelScene scene(frame);
    scene.label->setText(c.text);
    scene.label->setLineBreakMode(c.mode);
    scene.label->setNumberOfLines(c.lines);
    const UIRenderedPicture picture = render(*scene.root);
    const UILabelDrawing* drawing = picture.report.drawingOf(*scene.label);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->cutBy, c.cutBy);
    EXPECT_EQ(drawing->truncated, c.cutBy != UILabelCut::kNone);
    EXPECT_TRUE(drawing->shown.starts_with(c.shownStart)) << drawing->shown;
    EXPECT_EQ(drawing->shown.ends_with(ellipsis), c.endsInEllipsis) << drawing->shown;
    EXPECT_THAT(drawing->missingCharacters, ::testing::IsEmpty());
    if (c.cutBy == UILabelCut::kNone) {
      EXPECT_EQ(drawing->shown, c.text);
    } else if (c.mode == NSLineBreakByTruncatingHead) {
      // The end of the text shows after the ellipsis.
      EXPECT_TRUE(c.text.ends_with(drawing->shown.substr(ellipsis.size()))) << drawing->shown;
    } else {
      const std::string start = c.endsInEllipsis
                                    ? drawing->shown.substr(0, drawing->shown.size() - ellipsis.size())
                                    : drawing->shown;
      EXPECT_TRUE(c.text.starts_with(start)) << drawing->shown;
      EXPECT_LT(start.size(), c.text.size());
    }
  }
}

// A character of a script the label's font lacks is drawn from a fallback font; one no
// installed font has is reported once, as pango drew its box for it.
TEST(ViewRendererTest, TheDrawingNamesTheCharactersNoFontHas) {
  const struct {
    const char* label;
    std::string text;
    std::vector<char32_t> missing;
  } kCases[] = {
      {"Latin", "Wool coats", {}},
      {"emoji and Hangul", "Coats \U0001F9E5 \uD55C\uAD6D\uC5B4", {}},
      {"private use twice, unassigned once", "a\uE0FF b\u0378 c\uE0FF", {0xE0FF, 0x0378}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    LabelScene scene(CGRectMake(20, 20, 200, 70));
    scene.label->setText(c.text);
    const UIRenderedPicture picture = render(*scene.root);
    const UILabelDrawing* drawing = picture.report.drawingOf(*scene.label);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->missingCharacters, c.missing);
  }
}

// A line is as tall as the label's own font makes it: a character drawn from a taller
// fallback font (a CJK font, an emoji font) neither makes its line taller nor moves it.
TEST(ViewRendererTest, ALinesHeightFollowsTheLabelsFontNotItsFallbacks) {
  const auto textFrameOf = [](const std::string& text) {
    LabelScene scene(CGRectMake(20, 20, 200, 70));
    scene.label->setText(text);
    scene.label->setNumberOfLines(0);
    const UIRenderedPicture picture = render(*scene.root);
    const UILabelDrawing* drawing = picture.report.drawingOf(*scene.label);
    return drawing != nullptr ? std::pair{drawing->textFrame, drawing->linesDrawn}
                              : std::pair{CGRect{}, std::size_t{0}};
  };
  const auto [latin, latinLines] = textFrameOf("Wool coats");
  ASSERT_EQ(latinLines, 1u);
  for (const char* text : {"Wool \uD55C\uAD6D\uC5B4", "Wool \u304B\u306A\u6F22\u5B57",
                           "Wool \U0001F9E5\U0001F1F0\U0001F1F7"}) {
    SCOPED_TRACE(text);
    const auto [frame, lines] = textFrameOf(text);
    EXPECT_EQ(lines, 1u);
    EXPECT_NEAR(frame.size.height, latin.size.height, 1e-9);
    EXPECT_NEAR(frame.origin.y, latin.origin.y, 1e-9);
  }
}

TEST(ViewRendererTest, NumberOfLinesAndTheLineBreakModeDecideWhatIsShown) {
  const struct {
    const char* label;
    std::string text;
    NSLineBreakMode mode;
    long lines;
    bool truncated;
    std::size_t linesDrawn;  // 0: as many as the label's height holds, more than 1
  } kCases[] = {
      {"short text, tail mode", "Wool coats", NSLineBreakByTruncatingTail, 0, false, 1},
      {"short text, one line", "Wool coats", NSLineBreakByWordWrapping, 1, false, 1},
      {"long text, tail mode, any number", kLongText, NSLineBreakByTruncatingTail, 0, true, 0},
      {"long text, tail mode, one line", kLongText, NSLineBreakByTruncatingTail, 1, true, 1},
      {"long text, tail mode, two lines", kLongText, NSLineBreakByTruncatingTail, 2, true, 2},
      {"long text, word wrap", kLongText, NSLineBreakByWordWrapping, 0, true, 0},
      {"long text, word wrap, two lines", kLongText, NSLineBreakByWordWrapping, 2, true, 2},
      {"long text, character wrap", kLongText, NSLineBreakByCharWrapping, 0, true, 0},
      {"long text, one line clipped", kLongText, NSLineBreakByClipping, 1, true, 1},
      {"two paragraphs, one line", "First\nSecond", NSLineBreakByTruncatingTail, 1, true, 1},
      {"two paragraphs that fit", "First\nSecond", NSLineBreakByWordWrapping, 0, false, 2},
  };
  const CGRect frame = CGRectMake(20, 20, 200, 70);  // about three lines of 17 points
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    LabelScene scene(frame);
    scene.label->setText(c.text);
    scene.label->setLineBreakMode(c.mode);
    scene.label->setNumberOfLines(c.lines);
    const UIRenderedPicture picture = render(*scene.root);
    const UILabelDrawing* drawing = picture.report.drawingOf(*scene.label);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->truncated, c.truncated);
    EXPECT_EQ(picture.report.wasTruncated(*scene.label), c.truncated);
    if (c.linesDrawn == 0) {
      EXPECT_GT(drawing->linesDrawn, 1u);
    } else {
      EXPECT_EQ(drawing->linesDrawn, c.linesDrawn);
    }
    // The shown lines lie whole inside the label, centred in its height.
    const CGRect& text = drawing->textFrame;
    EXPECT_GE(text.origin.y, 0.0);
    EXPECT_LE(text.origin.y + text.size.height, frame.size.height + 1e-9);
    EXPECT_NEAR(text.origin.y, (frame.size.height - text.size.height) / 2.0, 1e-6);

    // In pixels: the lowest text row is above the label's bottom edge.
    const Pixels pixels(picture.surface.get());
    int lowest = -1;
    for (int y = 0; y < pixels.height(); ++y) {
      for (int x = 0; x < pixels.width(); ++x) {
        if (!pixels.at(x, y).near(kBlack, 0)) lowest = y;
      }
    }
    EXPECT_LT(lowest, static_cast<int>((frame.origin.y + frame.size.height) * kUIScreenScale));
  }
}

// Whether two pictures have the same size and the same pixels, byte for byte.
bool samePixels(cairo_surface_t* a, cairo_surface_t* b) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int height = cairo_image_surface_get_height(a);
  const int stride = cairo_image_surface_get_stride(a);
  if (height != cairo_image_surface_get_height(b) || stride != cairo_image_surface_get_stride(b) ||
      cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b)) {
    return false;
  }
  return std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                     static_cast<std::size_t>(height) * static_cast<std::size_t>(stride)) == 0;
}

// A label with a text of a megabyte or more shows exactly what it shows with only the text's
// start, where that start is already cut: the same pixels, lines and truncation. The starts
// are short enough to be laid out whole, so they stand for the whole text's layout.
TEST(ViewRendererTest, AHugeTextShowsWhatItsStartShows) {
  std::string words;
  while (words.size() < (1U << 20)) words += " sunflowers and terracotta pots";
  const std::string start = kLongText.substr(0, 110);
  const std::string word(110, 'w');
  const std::string paragraphs = "Wool coats\nAnkle boots for the rain\nKnitted scarves\nGloves";
  const struct {
    const char* label;
    std::string start;
    std::string rest;
    NSLineBreakMode mode;
    long lines;
  } kCases[] = {
      {"words, tail mode", start, words, NSLineBreakByTruncatingTail, 0},
      {"words, tail mode, one line", start, words, NSLineBreakByTruncatingTail, 1},
      {"words, tail mode, two lines", start, words, NSLineBreakByTruncatingTail, 2},
      {"words, word wrap", start, words, NSLineBreakByWordWrapping, 0},
      {"words, character wrap, two lines", start, words, NSLineBreakByCharWrapping, 2},
      {"words, clipped", start, words, NSLineBreakByClipping, 0},
      {"words, one line clipped", start, words, NSLineBreakByClipping, 1},
      {"one long word, tail mode", word, std::string(1U << 20, 'w'), NSLineBreakByTruncatingTail,
       0},
      {"one long word, one line clipped", word, std::string(1U << 20, 'w'),
       NSLineBreakByClipping, 1},
      {"paragraphs, tail mode", paragraphs, "\n" + words, NSLineBreakByTruncatingTail, 0},
      {"paragraphs, word wrap", paragraphs, "\n" + words, NSLineBreakByWordWrapping, 0},
  };
  const CGRect frame = CGRectMake(20, 20, 200, 70);  // about three lines of 17 points
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    LabelScene small(frame);
    LabelScene huge(frame);
    small.label->setText(c.start);
    huge.label->setText(c.start + c.rest);
    for (const LabelScene* scene : {&small, &huge}) {
      scene->label->setLineBreakMode(c.mode);
      scene->label->setNumberOfLines(c.lines);
    }
    const UIRenderedPicture smallPicture = render(*small.root);
    const UIRenderedPicture hugePicture = render(*huge.root);
    const UILabelDrawing* smallDrawing = smallPicture.report.drawingOf(*small.label);
    const UILabelDrawing* hugeDrawing = hugePicture.report.drawingOf(*huge.label);
    ASSERT_NE(smallDrawing, nullptr);
    ASSERT_NE(hugeDrawing, nullptr);
    ASSERT_TRUE(smallDrawing->truncated) << "the start alone must already be cut";
    EXPECT_TRUE(hugeDrawing->truncated);
    EXPECT_EQ(hugeDrawing->linesDrawn, smallDrawing->linesDrawn);
    EXPECT_TRUE(samePixels(hugePicture.surface.get(), smallPicture.surface.get()));
  }
}

// A text that fits is not cut; the same text with a megabyte after it is.
TEST(ViewRendererTest, AHugeTextAfterOneThatFitsIsCut) {
  const NSLineBreakMode kModes[] = {NSLineBreakByTruncatingTail, NSLineBreakByWordWrapping,
                                    NSLineBreakByClipping};
  for (const NSLineBreakMode mode : kModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    LabelScene fits(CGRectMake(20, 20, 200, 70));
    LabelScene cut(CGRectMake(20, 20, 200, 70));
    fits.label->setText("Wool coats");
    cut.label->setText("Wool coats" + std::string(1U << 20, ' ') + "and more");
    for (const LabelScene* scene : {&fits, &cut}) {
      scene->label->setLineBreakMode(mode);
      scene->label->setNumberOfLines(0);
    }
    EXPECT_FALSE(render(*fits.root).report.wasTruncated(*fits.label));
    EXPECT_TRUE(render(*cut.root).report.wasTruncated(*cut.label));
  }
}

TEST(ViewRendererTest, AttributedRunsKeepTheirColoursAndTheirLineHeight) {
  LabelScene scene(CGRectMake(10, 10, 220, 140));
  scene.label->setNumberOfLines(0);
  auto style = std::make_shared<NSMutableParagraphStyle>();
  style->setMinimumLineHeight(27.0);
  style->setMaximumLineHeight(27.0);
  const auto font = UIFont::fontWithName("AppleSDGothicNeo-Regular", 16.0);
  ASSERT_NE(font, nullptr);
  auto text = std::make_shared<NSMutableAttributedString>(
      "HHHH\n", NSAttributeDictionary{
                    .font = font, .foregroundColor = colour(kRed), .paragraphStyle = style});
  text->appendAttributedString(NSAttributedString(
      "HHHH", NSAttributeDictionary{
                  .font = font, .foregroundColor = colour(kBlue), .paragraphStyle = style}));
  scene.label->setAttributedText(text);
  const UIRenderedPicture picture = render(*scene.root);
  const Pixels pixels(picture.surface.get());

  // The label's own white appears nowhere: each run has its colour.
  EXPECT_EQ(pixels.count(pixels.all(), [](const RGBA& p) { return p.near(kWhite, 60); }), 0);
  // The first line red, the second blue; the top of each line's letters 27 points apart.
  const auto topRow = [&pixels](const RGBA& colour) {
    for (int y = 0; y < pixels.height(); ++y) {
      for (int x = 0; x < pixels.width(); ++x) {
        if (pixels.at(x, y).near(colour, 30)) return y;
      }
    }
    return -1;
  };
  const int red = topRow(kRed);
  const int blue = topRow(kBlue);
  ASSERT_GE(red, 0);
  ASSERT_GE(blue, 0);
  EXPECT_NEAR(blue - red, 27.0 * kUIScreenScale, 1.0);
  const UILabelDrawing* drawing = picture.report.drawingOf(*scene.label);
  ASSERT_NE(drawing, nullptr);
  EXPECT_EQ(drawing->linesDrawn, 2u);
  EXPECT_NEAR(drawing->textFrame.size.height, 54.0, 1e-6);
}

TEST(ViewRendererTest, SizeThatFitsIsTheHeightOfTheLinesShown) {
  UILabel label;
  auto style = std::make_shared<NSMutableParagraphStyle>();
  style->setMinimumLineHeight(20.0);
  style->setMaximumLineHeight(20.0);
  label.setNumberOfLines(3);
  const struct {
    const char* label;
    std::string text;
    double height;
  } kCases[] = {
      {"empty", "", 0.0},
      {"one line", "Short", 20.0},
      {"three lines at most", kLongText, 60.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    label.setAttributedText(std::make_shared<NSAttributedString>(
        c.text, NSAttributeDictionary{.paragraphStyle = style}));
    const CGSize size = UILabelSizeThatFits(label, CGSize{160.0, 1000.0});
    EXPECT_NEAR(size.height, c.height, 1e-6);
    EXPECT_LE(size.width, 160.0);
  }
}

}  // namespace
}  // namespace platform
