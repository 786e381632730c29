// File: platform/render/pictures/loaded_library.h
//
// Private to platform_render: the libraries of the formats that most runs never draw
// (video with FFmpeg, HEIF with libheif, PDF with poppler, SVG with librsvg), loaded when a
// picture of the format is first drawn, not when a program starts: together they bring
// well over a hundred shared objects, whose loading and relocation every run of the
// drawing programs would otherwise pay for. Each library is loaded once a process and kept
// for its life; a library that cannot be loaded makes the picture's error, never a crash.
//
// A format's reader lists the functions it calls, declares their table and loads it:
//
//   #define NE_HEIF_FUNCTIONS(X) X(heif_context_alloc) X(heif_context_free)
//   struct HEIFLibrary { NE_HEIF_FUNCTIONS(NE_LIBRARY_MEMBER) };
//   const HEIFLibrary* heif = loadLibraryTable<HEIFLibrary>(
//       "libheif", {NE_HEIF_SONAME}, {NE_HEIF_FUNCTIONS(NE_LIBRARY_NAME)}, &why);
//   heif->heif_context_alloc();
//
// Callers: the picture readers, from any thread (the first load is done once).

#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A member of a library's function table: a pointer of the function's own type.
#define NE_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
// The function's name, for the list of symbols to find.
#define NE_LIBRARY_NAME(name) #name,

namespace platform::picture_formats {

// Loads the shared objects `sonames` in order (RTLD_NOW | RTLD_LOCAL, kept for the
// process) and finds each of `symbols` in them: their addresses in the same order, or
// nothing with `why` set ("LIBRARY cannot be loaded: ...").
[[nodiscard]] std::vector<void*> loadLibrarySymbols(std::string_view library,
                                                    std::initializer_list<const char*> sonames,
                                                    std::initializer_list<const char*> symbols,
                                                    std::string* why);

// The table `Table` (a struct of NE_LIBRARY_MEMBER pointers, in the order of `symbols`)
// filled from the loaded libraries, loaded the first time a process asks; null with `why`
// set, then and on every later call, when they cannot be loaded.
template <typename Table>
const Table* loadLibraryTable(std::string_view library, std::initializer_list<const char*> sonames,
                              std::initializer_list<const char*> symbols, std::string* why) {
  static std::string failure;
  static const Table* const loaded = [&]() -> const Table* {
    const std::vector<void*> addresses = loadLibrarySymbols(library, sonames, symbols, &failure);
    if (addresses.empty()) return nullptr;
    static_assert(sizeof(Table) % sizeof(void*) == 0, "a table holds function pointers only");
    static Table table;
    if (addresses.size() * sizeof(void*) != sizeof(Table)) {
      failure = std::string(library) + " cannot be loaded: its table and its symbols differ";
      return nullptr;
    }
    // Each member is a function pointer, in the order of `symbols`.
    std::memcpy(static_cast<void*>(&table), addresses.data(), sizeof(Table));
    return &table;
  }();
  if (loaded == nullptr) *why = failure;
  return loaded;
}

}  // namespace platform::picture_formats
