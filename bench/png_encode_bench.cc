// File: bench/png_encode_bench.cc
//
// The PNG writer against cairo's own, on pictures the programs drew: each PNG file given is
// read back (the writer's files decode to the pixels that were drawn) and written once the
// way the programs write (writePNGFile) and once with cairo_surface_write_to_png_stream, as
// they did before. Prints a line per file: its name, width, height and the bytes of each.
// The instructions are counted by scripts/lib/png_bench.py, which runs this under callgrind
// with --toggle-collect on encodeAsCairoDid and encodeAsWritten: instructions are the same
// from run to run, where times on a shared machine are not.
//
//   png_encode_bench NOTIFICATION.png BANNER.png ...

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/render/pictures/picture_file.h"

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Not inlined: callgrind collects by these names.
extern "C" [[gnu::noinline]] std::size_t encodeAsCairoDid(cairo_surface_t* surface) {
  std::string png;
  if (cairo_surface_write_to_png_stream(surface, appendBytes, &png) != CAIRO_STATUS_SUCCESS) return 0;
  return png.size();
}

extern "C" [[gnu::noinline]] std::size_t encodeAsWritten(cairo_surface_t* surface,
                                                        const std::filesystem::path& file) {
  std::shared_ptr<platform::NSError> error;
  if (!platform::writePNGFile(surface, file, &error)) return 0;
  return static_cast<std::size_t>(std::filesystem::file_size(file));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_encode_bench PNG...\n");
    return 64;
  }
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("png_encode_bench." + std::to_string(::getpid()));
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::shared_ptr<platform::NSError> error;
    platform::CairoSurface surface = platform::readPictureFile(argv[i], &error);
    if (!surface) {
      std::fprintf(stderr, "png_encode_bench: %s\n", error->localizedDescription().c_str());
      status = 1;
      continue;
    }
    const std::size_t before = encodeAsCairoDid(surface.get());
    const std::size_t now = encodeAsWritten(surface.get(), scratch);
    std::printf("%s %d %d %zu %zu\n", std::filesystem::path(argv[i]).filename().c_str(),
                cairo_image_surface_get_width(surface.get()),
                cairo_image_surface_get_height(surface.get()), before, now);
  }
  std::error_code ignored;
  std::filesystem::remove(scratch, ignored);
  return status;
}
