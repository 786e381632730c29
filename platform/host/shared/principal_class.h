// File: platform/host/shared/principal_class.h
//
// The one lookup of an extension's principal class, for both drivers: the class that the
// bundle's NSExtensionPrincipalClass names (or, for a content extension, the customClass of
// its storyboard's initial view controller), found in the table the extension defines
// (NSExtensionPrincipalClasses, extension_class.h). A bundle that names none, two
// different ones, or one the extension does not define is broken.
//
// Thread contract: pure functions, any thread.
//
// Example:
//   HostResult<PrincipalClass> principal = principalClassOf(bundle, classes);
//   if (!principal) return failWithHostError(principal.error());

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/shared/extension_bundle.h"
#include "platform/host/shared/extension_class.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_result.h"

namespace platform {

// Where the principal class is named, for its messages.
inline constexpr std::string_view kPrincipalClassKey = "NSExtension > NSExtensionPrincipalClass";

// The entry of `classes` named `name` (already without module qualification), or null.
[[nodiscard]] const NSExtensionClass* NSExtensionClassNamed(
    std::span<const NSExtensionClass> classes, std::string_view name);

struct PrincipalClass {
  std::string name;
  const NSExtensionClass* cls = nullptr;  // an entry of the extension's table; never null
};

// What a storyboard says of the principal class: the customClass of its initial view
// controller, if it names one.
struct StoryboardClass {
  std::string storyboard;                 // its name, for the messages
  std::optional<std::string> className;  // without module qualification
};

// The principal class of `bundle` among `classes`. `storyboard`: the bundle's main
// storyboard, whose initial view controller's class must then be the same one, and names
// it when the bundle does not; null for an extension point without storyboards.
[[nodiscard]] HostResult<PrincipalClass> principalClassOf(
    const NSExtensionBundle& bundle, std::span<const NSExtensionClass> classes,
    const StoryboardClass* storyboard = nullptr);

}  // namespace platform
