/*
 * Settles which entry of an extension's class table is its principal class, and words the error
 * when none can be chosen. The name is decided first, from the bundle or else from the storyboard,
 * and the two must agree when both give one. Only then is the table searched, and a name it lacks
 * is reported with the nearest defined names as suggestions. Each failure goes through one helper
 * that blames the bundle.
 */
#include "platform/host/shared/principal_class.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/foundation/file_fault.h"
#include "platform/host/shared/edit_distance.h"

namespace platform {

namespace {

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

HostError brokenBundle(FileFault fault) {
  return HostError::of(HostInput::kBundle, std::move(fault));
}

// "; did you mean "A" or "B"?": the classes the extension defines, the nearest to `name`
// first (at most three, in table order between equals); empty for an empty table.
std::string didYouMean(std::string_view name, std::span<const NSExtensionClass> classes) {
  constexpr std::size_t kMaximumSuggestions = 3;
  std::vector<std::pair<std::size_t, std::string_view>> ranked;
  for (const NSExtensionClass& entry : classes) {
    ranked.emplace_back(editDistance(name, entry.name), entry.name);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (ranked.size() > kMaximumSuggestions) ranked.resize(kMaximumSuggestions);
  std::string text;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    // Testing i == 0 first gives a lone name the opening words and no "or"; three names read "A",
    // "B" or "C".
    text += i == 0 ? "; did you mean " : (i + 1 == ranked.size() ? " or " : ", ");
    text += inQuotes(ranked[i].second);
  }
  return text.empty() ? text : text + "?";
}

}  // namespace

// The comparison is exact, and the first of two equal names wins. The result points into the
// caller's table, so that table must outlive it.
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
  // The conditional yields a temporary optional, which this reference keeps alive until the
  // function returns. It is empty without a storyboard as well as with one that names no class, so
  // a value here also proves that storyboard is not null.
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
                                              inQuotes(principal.name) +
                                                  didYouMean(principal.name, classes)));
  }
  return principal;
}

}  // namespace platform
