// File: platform/render/pictures/loaded_library.cc

#include "platform/render/pictures/loaded_library.h"

#include <dlfcn.h>

namespace platform::picture_formats {

// Opens all the shared objects before looking up any name, then takes each symbol from the first
// handle that yields it, so the order of `sonames` settles duplicates.
std::vector<void*> loadLibrarySymbols(std::string_view library,
                                      std::initializer_list<const char*> sonames,
                                      std::initializer_list<const char*> symbols,
                                      std::string* why) {
  const std::string cannot = std::string(library) + " cannot be loaded: ";
  std::vector<void*> handles;
  for (const char* soname : sonames) {
    // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
    // call.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // Called once and kept, since dlerror clears its message when read.
      const char* reason = dlerror();
      *why = cannot + (reason != nullptr ? reason : soname);
      return {};
    }
    handles.push_back(handle);  // kept for the process's life
  }
  std::vector<void*> addresses;
  for (const char* symbol : symbols) {
    void* address = nullptr;
    for (void* handle : handles) {
      if ((address = dlsym(handle, symbol)) != nullptr) break;
    }
    // Skipping the name instead would shift the later addresses, which loadLibraryTable copies
    // into its table by position.
    if (address == nullptr) {
      *why = cannot + "it has no " + symbol;
      return {};
    }
    addresses.push_back(address);
  }
  return addresses;
}

}  // namespace platform::picture_formats
