// The comparison of a picture with its approved one (tools/picture_compare), on pictures
// drawn here with cairo as the renderer draws: a card with a gradient, a coloured disc and
// a label, changed one way per case. Then the PictureCompare program on PNG files, as the
// campaign review runs it: its JSON, its diff picture and its exit statuses.

#include "tools/picture_compare/picture_comparison.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/json/parse.hpp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/platform/render/rendered_pixels.h"

namespace {

namespace fs = std::filesystem;
using picture_compare::comparePictures;
using picture_compare::PictureComparison;
using picture_compare::PictureComparisonOptions;
using platform::CairoContext;
using platform::CairoSurface;
using platform::testing::Pixels;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;

const fs::path kPictureCompare = fs::path(NE_BINARY_DIR) / "PictureCompare";

// What a card looks like; each case changes one thing.
struct Card {
  int width = 240, height = 120;
  double labelX = 20;
  // The label and the disc drawn this far to the right, in pixels: a hundredth of a pixel
  // changes the antialiased edges only, as another FreeType's or cairo's rounding does.
  double nudge = 0;
  std::array<double, 3> labelColour{0.12, 0.12, 0.12};
  // Every pixel lighter or darker by up to this many levels, as another rasteriser's
  // rounding of the same coverage makes it (the three channels move together).
  int noise = 0;
  std::optional<std::array<int, 2>> redPixel = std::nullopt;
  // The top left pixel, transparent on every card, made opaque black: the same as the
  // transparent pixel over black, not over white.
  bool blackCorner = false;
};

CairoSurface draw(const Card& card) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, card.width, card.height));
  CairoContext cr(cairo_create(surface.get()));
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, card.width, card.height);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 0.96, 0.95, 0.97);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0.80, 0.86, 0.95);
  cairo_set_source(cr.get(), gradient);
  cairo_paint(cr.get());
  cairo_pattern_destroy(gradient);
  cairo_set_source_rgb(cr.get(), 0.95, 0.70, 0.10);
  cairo_arc(cr.get(), card.width - 50 + card.nudge, 60, 30, 0, 6.2832);
  cairo_fill(cr.get());
  cairo_select_font_face(cr.get(), "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr.get(), 18);
  cairo_set_source_rgb(cr.get(), card.labelColour[0], card.labelColour[1], card.labelColour[2]);
  cairo_move_to(cr.get(), card.labelX + card.nudge, 66);
  cairo_show_text(cr.get(), "Sunflowers");
  cairo_surface_flush(surface.get());

  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  auto put = [&](int x, int y, std::uint32_t word) {
    std::memcpy(data + y * stride + x * 4, &word, sizeof word);
  };
  if (card.noise > 0) {
    for (int y = 0; y < card.height; ++y) {
      for (int x = 0; x < card.width; ++x) {
        std::uint32_t word;
        std::memcpy(&word, data + y * stride + x * 4, sizeof word);
        std::uint32_t noisy = word & 0xff000000u;
        // A fixed pattern, not a random one: the same every run.
        const unsigned hash = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
        const int delta = static_cast<int>(hash % static_cast<unsigned>(2 * card.noise + 1)) - card.noise;
        for (int channel = 0; channel < 3; ++channel) {
          const int value = static_cast<int>((word >> (channel * 8)) & 0xff) + delta;
          noisy |= static_cast<std::uint32_t>(std::clamp(value, 0, 255)) << (channel * 8);
        }
        put(x, y, noisy);
      }
    }
  }
  put(0, 0, card.blackCorner ? 0xff000000u : 0u);
  if (card.redPixel) put((*card.redPixel)[0], (*card.redPixel)[1], 0xffff0000u);
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

TEST(PictureComparisonTest, EachKindOfChangeIsJudgedByBothTolerances) {
  const struct {
    const char* name;
    Card approved, fresh;
    PictureComparisonOptions options;
    bool matches;
    // Changed pixels: exactly, or (when exactly is -1) at least.
    std::int64_t changed, atLeast;
    std::optional<picture_compare::PixelBox> box;
  } kCases[] = {
      {"identical", {}, {}, {}, true, 0, 0, std::nullopt},
      {"one pixel off", {}, {.redPixel = std::array{100, 30}}, {}, false, 1, 1,
       picture_compare::PixelBox{100, 30, 1, 1}},
      // One pixel of 28800 is within a precision that lets 0.01 % change (two pixels).
      {"one pixel off within --precision 0.9999", {}, {.redPixel = std::array{100, 30}},
       {.precision = 0.9999}, true, 1, 1, picture_compare::PixelBox{100, 30, 1, 1}},
      {"noise of two levels", {}, {.noise = 2}, {}, true, 0, 0, std::nullopt},
      {"edges antialiased a hundredth of a pixel over", {}, {.nudge = 0.01}, {}, true, 0, 0,
       std::nullopt},
      {"edges a tenth of a pixel over", {}, {.nudge = 0.1}, {}, false, -1, 50, std::nullopt},
      {"noise of two levels, counted at --perceptual-precision 1", {}, {.noise = 2},
       {.perceptualPrecision = 1.0}, false, -1, 20000, std::nullopt},
      {"the label in another colour", {}, {.labelColour = {0.12, 0.25, 0.65}}, {}, false, -1, 300,
       std::nullopt},
      {"the label two pixels to the right", {}, {.labelX = 22}, {}, false, -1, 100, std::nullopt},
      {"the label's colour within --precision 0.5", {}, {.labelColour = {0.12, 0.25, 0.65}},
       {.precision = 0.5}, true, -1, 300, std::nullopt},
      {"a transparent pixel made opaque black", {}, {.blackCorner = true}, {}, false, 1, 1,
       picture_compare::PixelBox{0, 0, 1, 1}},
      // A picture ten pixels taller: the stripe only it covers is changed, and no
      // tolerance makes another size match.
      {"ten pixels taller", {}, {.height = 130}, {.precision = 0.0}, false, 2400, 2400,
       picture_compare::PixelBox{0, 120, 240, 10}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CairoSurface approved = draw(c.approved), fresh = draw(c.fresh);
    const PictureComparison result = comparePictures(approved.get(), fresh.get(), c.options);
    EXPECT_EQ(result.matches, c.matches);
    if (c.changed >= 0) {
      EXPECT_EQ(result.changed, c.changed);
    } else {
      EXPECT_GE(result.changed, c.atLeast);
    }
    EXPECT_EQ(result.changedBox.has_value(), result.changed > 0);
    if (c.box && result.changedBox) {
      EXPECT_EQ(result.changedBox->x, c.box->x);
      EXPECT_EQ(result.changedBox->y, c.box->y);
      EXPECT_EQ(result.changedBox->width, c.box->width);
      EXPECT_EQ(result.changedBox->height, c.box->height);
    }
    EXPECT_EQ(result.width, std::max(c.approved.width, c.fresh.width));
    EXPECT_EQ(result.height, std::max(c.approved.height, c.fresh.height));
    EXPECT_EQ(result.pixels, std::int64_t{result.width} * result.height);
    EXPECT_GE(result.differing, result.changed);
    EXPECT_EQ(result.sameSize(), c.approved.height == c.fresh.height);
  }
}

TEST(PictureComparisonTest, NoiseStaysWithinTheDefaultDistanceAndARealChangeDoesNot) {
  const CairoSurface approved = draw({});
  const PictureComparison noise = comparePictures(approved.get(), draw({.noise = 2}).get(), {});
  // Nearly every pixel differs, none by as much as a person sees.
  EXPECT_GT(noise.differing, noise.pixels * 3 / 4);
  EXPECT_GT(noise.maxDeltaE, 0.0);
  EXPECT_LE(noise.maxDeltaE, noise.tolerance);
  EXPECT_DOUBLE_EQ(noise.tolerance, 2.0);
  const PictureComparison edges = comparePictures(approved.get(), draw({.nudge = 0.01}).get(), {});
  EXPECT_GT(edges.differing, 100);
  EXPECT_GT(edges.maxDeltaE, 0.5);
  EXPECT_LE(edges.maxDeltaE, edges.tolerance);
  const PictureComparison recoloured =
      comparePictures(approved.get(), draw({.labelColour = {0.12, 0.25, 0.65}}).get(), {});
  EXPECT_GT(recoloured.maxDeltaE, 20.0);
  // Only the label's pixels changed: its box lies about the text.
  ASSERT_TRUE(recoloured.changedBox);
  EXPECT_GE(recoloured.changedBox->x, 18);
  EXPECT_LE(recoloured.changedBox->x + recoloured.changedBox->width, 150);
  EXPECT_GE(recoloured.changedBox->y, 45);
  EXPECT_LE(recoloured.changedBox->y + recoloured.changedBox->height, 72);
}

TEST(PictureComparisonTest, TheDiffPictureMarksChangedPixelsAndFadesTheRest) {
  const CairoSurface approved = draw({});
  const CairoSurface fresh = draw({.redPixel = std::array{100, 30}});
  const PictureComparison result = comparePictures(approved.get(), fresh.get(), {});
  std::shared_ptr<platform::NSError> error;
  const CairoSurface diff = picture_compare::diffPicture(fresh.get(), approved.get(), result, &error);
  ASSERT_TRUE(diff) << error->localizedDescription();
  const Pixels pixels(diff.get());
  ASSERT_EQ(pixels.width(), 240);
  ASSERT_EQ(pixels.height(), 120);
  const platform::testing::RGBA magenta{255, 0, 180, 255};
  EXPECT_TRUE(pixels.at(100, 30).near(magenta, 0));
  // The frame around it, four pixels out, so that one pixel can be found at a glance.
  EXPECT_TRUE(pixels.at(100, 26).near(magenta, 40));
  // Everything else is grey and light: no colour of the card's own is mistaken for a mark.
  const int coloured = pixels.count(platform::testing::PixelRect{0, 0, 240, 20}, [](const auto& p) {
    return p.r != p.g || p.g != p.b || p.r < 170;
  });
  EXPECT_EQ(coloured, 0);
}

// An approved picture larger than the new one on a side: judged over the new picture's
// pixels, what only the approved one covers counted, not laid out.
TEST(PictureComparisonTest, ALargerApprovedPictureCostsNoMoreThanTheNewOne) {
  const struct {
    const char* name;
    Card approved, fresh;
  } kCases[] = {
      {"wider and shorter", {.width = 2000, .height = 60}, {}},
      {"taller", {.height = 900}, {}},
      {"both larger", {.width = 1000, .height = 500}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CairoSurface approved = draw(c.approved), fresh = draw(c.fresh);
    const PictureComparison result = comparePictures(approved.get(), fresh.get(), {.precision = 0.0});
    EXPECT_FALSE(result.matches);
    EXPECT_EQ(result.width, c.fresh.width);
    EXPECT_EQ(result.height, c.fresh.height);
    EXPECT_EQ(result.verdicts.size(), static_cast<std::size_t>(c.fresh.width * c.fresh.height));
    const std::int64_t unionPixels = std::int64_t{std::max(c.approved.width, c.fresh.width)} *
                                     std::max(c.approved.height, c.fresh.height);
    EXPECT_EQ(result.pixels, unionPixels);
    // Every pixel of the union that one picture alone covers, at least.
    const std::int64_t overlap = std::int64_t{std::min(c.approved.width, c.fresh.width)} *
                                 std::min(c.approved.height, c.fresh.height);
    EXPECT_GE(result.changed, unionPixels - overlap);
    std::shared_ptr<platform::NSError> error;
    const CairoSurface diff = picture_compare::diffPicture(fresh.get(), approved.get(), result, &error);
    ASSERT_TRUE(diff);
    EXPECT_EQ(cairo_image_surface_get_width(diff.get()), c.fresh.width);
    EXPECT_EQ(cairo_image_surface_get_height(diff.get()), c.fresh.height);
  }
}

// The program on files, as the review runs it.
class PictureCompareProgramTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const Card& card) {
    const fs::path file = dir_.path() / name;
    const CairoSurface surface = draw(card);
    EXPECT_EQ(cairo_surface_write_to_png(surface.get(), file.c_str()), CAIRO_STATUS_SUCCESS);
    return file;
  }
  platform::testing::ProcessRun compare(const std::vector<std::string>& args) {
    return runProgram(kPictureCompare, args, dir_.path());
  }
  TempDir dir_;
};

TEST_F(PictureCompareProgramTest, PrintsTheComparisonAndWritesADiffOnlyForAChange) {
  const fs::path approved = write("approved.png", {});
  const fs::path same = write("same.png", {});
  const fs::path taller = write("taller.png", {.height = 130});
  const fs::path diff = dir_.path() / "diff.png";

  const auto matching = compare({"--approved", approved, "--new", same, "--diff", diff});
  EXPECT_EQ(matching.status, 0) << matching.err;
  const auto report = boost::json::parse(matching.out).as_object();
  EXPECT_TRUE(report.at("matches").as_bool());
  EXPECT_TRUE(report.at("sameSize").as_bool());
  EXPECT_EQ(report.at("changed").as_int64(), 0);
  EXPECT_TRUE(report.at("diff").is_null());
  EXPECT_TRUE(report.at("changedBox").is_null());
  EXPECT_FALSE(fs::exists(diff));

  const auto changed = compare({"--approved", approved, "--new", taller, "--diff", diff});
  EXPECT_EQ(changed.status, 1) << changed.err;
  const auto sized = boost::json::parse(changed.out).as_object();
  EXPECT_FALSE(sized.at("matches").as_bool());
  EXPECT_FALSE(sized.at("sameSize").as_bool());
  EXPECT_EQ(sized.at("approved").at("height").as_int64(), 120);
  EXPECT_EQ(sized.at("new").at("height").as_int64(), 130);
  EXPECT_EQ(sized.at("pixels").as_int64(), 240 * 130);
  EXPECT_EQ(sized.at("changed").as_int64(), 2400);
  EXPECT_NEAR(sized.at("changedShare").to_number<double>(), 2400.0 / (240 * 130), 1e-9);
  EXPECT_EQ(sized.at("diff").as_string(), diff.string());
  const Pixels written(diff);
  EXPECT_EQ(written.width(), 240);
  EXPECT_EQ(written.height(), 130);
  EXPECT_TRUE(written.at(10, 125).near({255, 0, 180, 255}, 0));
  EXPECT_EQ(changed.err, "");
}

TEST_F(PictureCompareProgramTest, TolerancesComeFromTheCommandLine) {
  const fs::path approved = write("approved.png", {});
  const fs::path noisy = write("noisy.png", {.noise = 2});
  const auto tolerated = compare({"--approved", approved, "--new", noisy});
  EXPECT_EQ(tolerated.status, 0) << tolerated.out;
  const auto exact = compare({"--approved", approved, "--new", noisy, "--perceptual-precision", "1"});
  EXPECT_EQ(exact.status, 1) << exact.out;
  const auto report = boost::json::parse(exact.out).as_object();
  EXPECT_DOUBLE_EQ(report.at("tolerance").at("perceptualPrecision").to_number<double>(), 1.0);
  EXPECT_DOUBLE_EQ(report.at("tolerance").at("deltaE").to_number<double>(), 0.0);
  // Everything may change at --precision 0, but it still tells what did.
  const auto lax = compare({"--approved", approved, "--new", noisy, "--perceptual-precision", "1",
                            "--precision", "0"});
  EXPECT_EQ(lax.status, 0) << lax.out;
  EXPECT_GT(boost::json::parse(lax.out).at("changed").as_int64(), 20000);
}

TEST_F(PictureCompareProgramTest, BadInputsAndOutputsAreClearErrors) {
  const fs::path approved = write("approved.png", {});
  const fs::path changed = write("changed.png", {.labelX = 30});
  const fs::path text = dir_.path() / "notes.png";
  std::ofstream(text) << "not a picture";
  const std::string missing = (dir_.path() / "missing.png").string();
  const std::string unwritable = (dir_.path() / "no-such-folder" / "diff.png").string();
  const fs::path huge = write("huge.png", {.width = 16384, .height = 512});
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string says;
  } kCases[] = {
      {"no new picture", {"--approved", approved}, 64, "--new is required"},
      {"a precision above 1", {"--approved", approved, "--new", approved, "--precision", "1.5"}, 64,
       "--precision"},
      {"a perceptual precision below 0",
       {"--approved", approved, "--new", approved, "--perceptual-precision", "-0.1"}, 64,
       "--perceptual-precision"},
      {"a missing approved picture", {"--approved", missing, "--new", approved}, 66, missing},
      {"a new picture that is no PNG", {"--approved", approved, "--new", text}, 66,
       text.string() + ": expected a PNG"},
      {"a diff that cannot be written",
       {"--approved", approved, "--new", changed, "--diff", unwritable}, 73, unwritable},
      // Refused from its header, before it is decoded.
      {"an approved picture larger than any screen's",
       {"--approved", huge, "--new", approved}, 66,
       huge.string() + ": 16384 x 512 pixels, larger than any picture the programs draw"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto run = compare(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, HasSubstr("PictureCompare: "));
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
