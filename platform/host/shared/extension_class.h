// File: platform/host/shared/extension_class.h
//
// How the extension host finds an extension's principal class without running any of the
// extension's code before NSExtensionMain: the extension defines
// NSExtensionPrincipalClasses(), a function returning a constant table, and the host calls
// it after reading the bundle's Info.plist. `alloc` makes the object with every field
// zeroed or absent, as Objective-C's +alloc; the host then sends the initialiser that the
// extension point calls for (init, or initWithCoder: for a view controller).
//
// Example (in the extension's bundle sources):
//   std::span<const platform::NSExtensionClass> NSExtensionPrincipalClasses() {
//     static constexpr platform::NSExtensionClass kClasses[] = {
//         {"NotificationService", &platform::NSExtensionAlloc<NotificationService>}};
//     return kClasses;
//   }

#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/foundation/ns_object.h"

namespace platform {

struct NSExtensionClass {
  std::string_view name;
  std::shared_ptr<NSObject> (*alloc)();
};

template <class T>
std::shared_ptr<NSObject> NSExtensionAlloc() {
  return std::make_shared<T>();
}

// Defined by each extension program; called only by the host.
std::span<const NSExtensionClass> NSExtensionPrincipalClasses();

// The host's main routine: the process entry of every extension program (the host library
// defines main() as a call of it, with the arguments unchanged).
int NSExtensionMain(int argc, char** argv);

}  // namespace platform
