// The NotificationBanner tool run as the review runs it, on the service program's kind of
// --result: its errors for bad inputs and outputs, and the pictures it draws (read back with
// cairo), within its memory bound. The review itself is tested in tools/campaign_review.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/program_harness.h"
#include "tests/platform/render/picture_fixtures.h"
#include "tests/platform/render/rendered_pixels.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::Pixels;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::RGBA;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

using e2e::kSanitized;

const fs::path kBanner = e2e::kBannerTool;

TEST(NotificationBannerToolTest, BadInputsAndOutputsAreClearErrors) {
  TempDir dir;
  const fs::path good = dir.writeFile(
      "result.json", R"({"displayed":{"title":"T","subtitle":"","body":"B","attachments":[]}})");
  const fs::path fifo = dir.path() / "result.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* says;
  } kCases[] = {
      {"no options", {}, 64, "--result"},
      {"no such result",
       {"--result", (dir.path() / "none.json").string(), "--output", "b.png"},
       66,
       "none.json: cannot be read: No such file or directory"},
      // A FIFO would block the read for good: refused before a byte is read.
      {"a FIFO for a result",
       {"--result", fifo.string(), "--output", "b.png"},
       66,
       ": cannot be read: it is a FIFO, not a regular file"},
      {"not JSON",
       {"--result", dir.writeFile("bad.json", "{").string(), "--output", "b.png"},
       65,
       "bad.json:1:2: is not valid JSON (incomplete JSON)"},
      {"not a service result",
       {"--result", dir.writeFile("other.json", R"({"states":[]})").string(), "--output", "b.png"},
       65,
       "other.json: displayed: expected an object (the content shown, in every result of "
       "AttachmentServiceExtension), but the key is missing"},
      {"an output in no folder",
       {"--result", good.string(), "--output", (dir.path() / "no/b.png").string()},
       73,
       "No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessRun run = runProgram(kBanner, c.args, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  const ProcessRun run =
      runProgram(kBanner, {"--result", good.string(), "--output", (dir.path() / "b.png").string()},
                 dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Pixels(dir.path() / "b.png").width(), 750);
}

// A picture within the attachment limits is drawn whatever its pixel count, decoded at the
// thumbnail's size within the banner's memory bound; what cannot be drawn is a tile, and
// the report's "thumbnail" says why.
TEST(NotificationBannerToolTest, HugePicturesAreDrawnWithinTheMemoryBound) {
  TempDir dir;
  // Each picture's left half red and its right half blue.
  const auto twoColours = [](int width, int channels) {
    return [width, channels](int, unsigned char* samples) {
      for (int x = 0; x < width; ++x) {
        unsigned char* pixel = samples + static_cast<std::ptrdiff_t>(channels) * x;
        pixel[0] = x < width / 2 ? 255 : 0;
        pixel[1] = 0;
        pixel[2] = x < width / 2 ? 0 : 255;
        if (channels == 4) pixel[3] = 255;
      }
    };
  };
  // 16384 x 16384 (the largest side drawn), and the 12000 x 8000 of a camera's picture.
  const fs::path hugeJPEG = dir.path() / "huge.jpg";
  platform::testing::writeJPEG(hugeJPEG, 16384, 16384, twoColours(16384, 3));
  const fs::path cameraJPEG = dir.path() / "camera.jpg";
  platform::testing::writeJPEG(cameraJPEG, 12000, 8000, twoColours(12000, 3));
  const fs::path cameraPNG = dir.path() / "camera.png";
  platform::testing::writePNGRows(cameraPNG, 12000, 8000, twoColours(12000, 3));
  const fs::path widePNG = dir.path() / "wide.png";
  platform::testing::writePNGRows(widePNG, 5000, 3000, twoColours(5000, 3));
  // Adam7's passes come out of order: the reduction sums them over the whole thumbnail.
  const fs::path interlacedPNG = dir.path() / "interlaced.png";
  platform::testing::writePNGRows(interlacedPNG, 6000, 4000, twoColours(6000, 4), /*alpha=*/true,
                                  /*interlaced=*/true);
  const fs::path progressiveJPEG = dir.path() / "progressive.jpg";
  platform::testing::writeJPEG(progressiveJPEG, 4096, 4096, twoColours(4096, 3),
                               /*progressive=*/true);
  // A PNG whose header says 16384 x 16384 over another picture's data: its checksum fails.
  std::string png = readFile(fs::path(NE_SOURCE_DIR) /
                             "bundles/ExpandedViewExtension/Assets.xcassets/bg_man_pt.imageset/"
                             "bg_man_pt@2x.png");
  std::string corrupt = png;
  corrupt.replace(16, 8, std::string("\x00\x00\x40\x00\x00\x00\x40\x00", 8));
  const fs::path corruptPNG = dir.writeFile("corrupt.png", corrupt);
  std::string wider = png;
  wider.replace(16, 4, std::string("\x00\x00\x4E\x20", 4));  // 20000 wide
  const fs::path widerPNG = dir.writeFile("wider.png", wider);

  // The thumbnail's square, 44 x 44 points at the right of the card's second line.
  constexpr int kLeft = 2 * (375 - 8 - 12 - 44);
  constexpr int kTop = 2 * (8 + 12 + 20);
  const RGBA kTile{209, 209, 214, 255};
  const struct {
    const char* label;
    fs::path file;
    const char* type;
    const char* problem;  // null: drawn
  } kCases[] = {
      {"a 16384 x 16384 JPEG", hugeJPEG, "public.jpeg", nullptr},
      {"a 12000 x 8000 JPEG", cameraJPEG, "public.jpeg", nullptr},
      {"a 12000 x 8000 PNG", cameraPNG, "public.png", nullptr},
      {"a 5000 x 3000 PNG", widePNG, "public.png", nullptr},
      {"an interlaced 6000 x 4000 PNG", interlacedPNG, "public.png", nullptr},
      {"a progressive JPEG too large to decode", progressiveJPEG, "public.jpeg",
       "is not valid JPEG (needs more than 24 MiB to decode (a progressive JPEG this large is "
       "not drawn))"},
      {"a corrupt PNG", corruptPNG, "public.png", "is not valid PNG (IHDR: CRC error)"},
      {"a side beyond any real picture", widerPNG, "public.png",
       "expected a picture of at most 16384 pixels a side, not 20000x600"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    boost::json::object attachment{
        {"identifier", "a"}, {"url", "file://" + c.file.string()}, {"type", c.type}};
    boost::json::object displayed{{"title", "Big"},
                                  {"subtitle", ""},
                                  {"body", "A large picture."},
                                  {"attachments", boost::json::array{attachment}}};
    const fs::path result = dir.writeFile(
        "result.json", boost::json::serialize(boost::json::object{{"displayed", displayed}}));
    const fs::path banner = dir.path() / "banner.png";
    const fs::path report = dir.path() / "banner.json";
    const ProcessRun run = runProgram(
        kBanner, {"--result", result.string(), "--output", banner.string(), "--report", report.string()},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    if (!kSanitized) {
      // The banner's bound: the thumbnail is decoded at its size, a row of the file at a time.
      EXPECT_LT(run.peakMemoryBytes, 64LL << 20);
    }
    const Pixels pixels(banner);
    const boost::json::object thumbnail =
        boost::json::parse(readFile(report)).as_object().at("thumbnail").as_object();
    EXPECT_EQ(thumbnail.at("type"), c.type);
    if (c.problem == nullptr) {
      EXPECT_THAT(run.err, Not(HasSubstr("is not drawn")));
      EXPECT_EQ(thumbnail.at("shows"), "picture");
      EXPECT_TRUE(thumbnail.at("problem").is_null());
      // Aspect fill: red at the left of the square, blue at its right.
      EXPECT_TRUE(pixels.at(kLeft + 20, kTop + 44).near(RGBA{255, 0, 0, 255}, 40));
      EXPECT_TRUE(pixels.at(kLeft + 68, kTop + 44).near(RGBA{0, 0, 255, 255}, 40));
    } else {
      EXPECT_THAT(run.err, HasSubstr(c.problem));
      EXPECT_THAT(run.err, HasSubstr(c.file.string()));
      EXPECT_EQ(thumbnail.at("shows"), "tile");
      // The reason, without the download's own file name.
      EXPECT_EQ(thumbnail.at("problem"), c.problem);
      EXPECT_TRUE(pixels.at(kLeft + 20, kTop + 20).near(kTile, 3));
    }
  }
}

}  // namespace
