// make_platform_magic DATABASE OUT: writes to OUT the part of the compiled magic DATABASE
// that can name the platform's attachment formats (magic_subset.h), for the programs to
// carry. A database of a format the cut does not know gives an empty OUT and a warning: the
// programs then load the whole database, as they would without the cut.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/usernotifications/attachment_formats.h"
#include "platform/usernotifications/magic_subset.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_platform_magic DATABASE OUT\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<char> text(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    std::fprintf(stderr, "make_platform_magic: %s cannot be read\n", argv[1]);
    return 66;
  }
  std::vector<std::string_view> mimeTypes;
  for (const auto& format : platform::kAttachmentFormats) mimeTypes.push_back(format.mimeType);

  std::string failure;
  const auto subset = platform::compiledMagicSubset(std::as_bytes(std::span(text)), mimeTypes,
                                                    &failure);
  if (!subset) {
    std::fprintf(stderr,
                 "make_platform_magic: warning: %s is not a database this build can cut (%s); "
                 "the programs will load all of it\n",
                 argv[1], failure.c_str());
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (subset) out.write(reinterpret_cast<const char*>(subset->data()),
                        static_cast<std::streamsize>(subset->size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_platform_magic: %s cannot be written\n", argv[2]);
    return 73;
  }
  return 0;
}
