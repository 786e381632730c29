#include "platform/host/shared/principal_class.h"

#include "platform/foundation/file_fault.h"

namespace platform {

namespace {

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

HostError brokenBundle(FileFault fault) {
  return HostError::of(HostInput::kBundle, std::move(fault));
}

}  // namespace

const NSExtensionClass* NSExtensionClassNamed(std::span<const NSExtensionClass> classes,
                                              std::string_view name) {
  for (const NSExtensionClass& entry : classes) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

HostResult<PrincipalClass> principalClassOf(const NSExtensionBundle& bundle,
                                            std::span<const NSExtensionClass> classes,
                                            const StoryboardClass* storyboard) {
  const std::string plist = bundle.infoPlistPath.string();
  const std::string key(kPrincipalClassKey);
  const std::optional<std::string>& storyboardClass =
      storyboard != nullptr ? storyboard->className : std::nullopt;
  PrincipalClass principal;
  if (bundle.principalClass) {
    principal.name = *bundle.principalClass;
    if (storyboardClass && *storyboardClass != principal.name) {
      return brokenBundle(FileFault::unexpected(
          plist, key,
          inQuotes(*storyboardClass) + ", the customClass of the initial view controller of " +
              storyboard->storyboard,
          inQuotes(principal.name)));
    }
  } else if (storyboardClass) {
    principal.name = *storyboardClass;
  } else {
    return brokenBundle(FileFault::missing(
        plist, key,
        storyboard != nullptr
            ? "a string where no storyboard names the initial view controller's customClass"
            : "a string"));
  }
  principal.cls = NSExtensionClassNamed(classes, principal.name);
  if (principal.cls == nullptr) {
    return brokenBundle(FileFault::unexpected(plist, key, "a class the extension defines",
                                              inQuotes(principal.name)));
  }
  return principal;
}

}  // namespace platform
