#include "platform/host/extension_class.h"

#include "platform/host/extension_driver.h"

namespace platform {

const NSExtensionClass* NSExtensionClassNamed(std::span<const NSExtensionClass> classes,
                                              std::string_view name) {
  for (const NSExtensionClass& entry : classes) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace platform
