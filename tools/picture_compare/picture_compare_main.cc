// PictureCompare: compares a PNG picture with its approved one, pixel by pixel, for the
// campaign review's approved pictures (scripts/preview --baseline). The tolerances are
// those of tools/picture_compare/picture_comparison.h.
//
//   PictureCompare --approved PNG --new PNG [--diff PNG] [--precision P]
//                  [--perceptual-precision P]
//
// Prints one JSON object on standard output:
//   {"approved": {"file", "width", "height"}, "new": {"file", "width", "height"},
//    "sameSize", "pixels", "differing", "changed", "changedShare", "maxDeltaE",
//    "tolerance": {"precision", "perceptualPrecision", "deltaE"},
//    "changedBox": null | {"x", "y", "width", "height"}, "matches", "diff": null | FILE}
// "pixels" counts the union of the two pictures laid over each other at their top left
// corners (the diff is the new picture's size; what only the approved one covers beyond it
// is counted, not drawn); "differing" the pixels whose bytes differ, "changed" those beyond the perceptual
// tolerance (and every pixel only one picture covers). --diff writes the diff picture
// there when the pictures do not match (changed pixels in magenta, framed; tolerated ones
// in amber; the rest the new picture, faded).
//
// Exit status: 0 when the pictures match; 1 when they do not; 64 for a command-line error;
// 66 when a picture cannot be read, is not a PNG or is larger than kMaxPictureSide on a
// side; 73 when the diff cannot be written.
// Messages go to standard error, prefixed with the program's name.

#include <sysexits.h>

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <CLI/Validators.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "platform/host/shared/help_formatter.h"
#include "platform/render/pictures/picture_file.h"
#include "tools/picture_compare/picture_comparison.h"

namespace {

constexpr std::string_view kProgram = "PictureCompare";
constexpr std::string_view kUsage =
    "--approved PNG --new PNG [--diff PNG] [--precision P] [--perceptual-precision P]";
constexpr int kDiffer = 1;

void message(std::string_view text) { std::cerr << kProgram << ": " << text << '\n'; }

struct CompareOptions {
  std::string approvedFile;
  std::string newFile;
  std::string diffFile;
  picture_compare::PictureComparisonOptions tolerances;
};

void addOptions(CLI::App& app, CompareOptions& options) {
  app.add_option("--approved", options.approvedFile, "The approved picture")
      ->required()
      ->type_name("PNG");
  app.add_option("--new", options.newFile, "The picture to compare with it")
      ->required()
      ->type_name("PNG");
  app.add_option("--diff", options.diffFile,
                 "Where to write the diff picture when the pictures do not match")
      ->type_name("PNG");
  app.add_option("--precision", options.tolerances.precision,
                 "The share of pixels that must be the same, from 0 to 1")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str()
      ->type_name("P");
  app.add_option("--perceptual-precision", options.tolerances.perceptualPrecision,
                 "How close a pixel's colour must be to count as the same, from 0 to 1: "
                 "a CIE delta E 2000 of at most (1 - P) x 100")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str()
      ->type_name("P");
  app.set_version_flag("--version", "PictureCompare 1.0");
}

// PNG only: the pictures compared are the ones the programs write, and a picture of
// another format in the approved set is a mistake to say, not to decode.
platform::CairoSurface readPNG(const std::string& file) {
  std::shared_ptr<platform::NSError> error;
  const platform::PictureFormat png[] = {platform::PictureFormat::kPNG};
  std::unique_ptr<platform::PictureFile> picture = platform::openPictureFile(file, png, &error);
  if (!picture) {
    message(error->localizedDescription());
    return nullptr;
  }
  const platform::CGSize size = picture->naturalSize();
  // From the header, before a pixel is decoded: an approved set is outside input, and a
  // picture far larger than any screen's would take the comparison's memory for nothing.
  if (size.width > picture_compare::kMaxPictureSide || size.height > picture_compare::kMaxPictureSide) {
    message(file + ": " + std::to_string(static_cast<long long>(size.width)) + " x " +
            std::to_string(static_cast<long long>(size.height)) +
            " pixels, larger than any picture the programs draw (" +
            std::to_string(picture_compare::kMaxPictureSide) + " a side): not compared");
    return nullptr;
  }
  platform::CairoSurface pixels = picture->decode(static_cast<int>(size.width),
                                                  static_cast<int>(size.height), &error);
  if (!pixels) message(error->localizedDescription());
  return pixels;
}

boost::json::object pictureObject(const std::string& file, int width, int height) {
  return {{"file", file}, {"width", width}, {"height", height}};
}

// The verdict is made; what is printed is for people and the review's messages.
double rounded(double value, double unit) { return std::round(value / unit) * unit; }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Compares a PNG picture with its approved one pixel by pixel, within a share of "
      "pixels that may change and a colour distance (CIE delta E 2000) a pixel may move, "
      "and prints the comparison as JSON.",
      std::string(kProgram));
  app.formatter(std::make_shared<platform::HelpFormatter>(std::string(kUsage)));
  CompareOptions options;
  addOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    message(e.what());
    std::cerr << "usage: " << kProgram << " " << kUsage << "\n";
    return EX_USAGE;
  }

  platform::CairoSurface approved = readPNG(options.approvedFile);
  if (!approved) return EX_NOINPUT;
  platform::CairoSurface fresh = readPNG(options.newFile);
  if (!fresh) return EX_NOINPUT;

  const picture_compare::PictureComparison result =
      picture_compare::comparePictures(approved.get(), fresh.get(), options.tolerances);
  boost::json::value diff = nullptr;
  if (!result.matches && !options.diffFile.empty()) {
    std::shared_ptr<platform::NSError> error;
    platform::CairoSurface picture =
        picture_compare::diffPicture(fresh.get(), approved.get(), result, &error);
    if (!picture || !platform::writePNGFile(picture.get(), options.diffFile, &error)) {
      message(error->localizedDescription());
      return EX_CANTCREAT;
    }
    diff = options.diffFile;
  }

  boost::json::value box = nullptr;
  if (result.changedBox) {
    box = boost::json::object{{"x", result.changedBox->x},
                              {"y", result.changedBox->y},
                              {"width", result.changedBox->width},
                              {"height", result.changedBox->height}};
  }
  const boost::json::object report{
      {"approved", pictureObject(options.approvedFile, result.approvedWidth, result.approvedHeight)},
      {"new", pictureObject(options.newFile, result.newWidth, result.newHeight)},
      {"sameSize", result.sameSize()},
      {"pixels", result.pixels},
      {"differing", result.differing},
      {"changed", result.changed},
      {"changedShare", result.changedShare()},
      {"maxDeltaE", rounded(result.maxDeltaE, 0.01)},
      {"tolerance",
       {{"precision", options.tolerances.precision},
        {"perceptualPrecision", options.tolerances.perceptualPrecision},
        {"deltaE", rounded(result.tolerance, 0.001)}}},
      {"changedBox", box},
      {"matches", result.matches},
      {"diff", diff},
  };
  std::cout << boost::json::serialize(report) << '\n';
  return result.matches ? 0 : kDiffer;
}
