#include "platform/host/shared/principal_class.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/foundation/file_fault.h"

namespace platform {

namespace {

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

HostError brokenBundle(FileFault fault) {
  return HostError::of(HostInput::kBundle, std::move(fault));
}

// The number of single-character insertions, deletions and substitutions that turn `a`
// into `b`.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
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
    text += i == 0 ? "; did you mean " : (i + 1 == ranked.size() ? " or " : ", ");
    text += inQuotes(ranked[i].second);
  }
  return text.empty() ? text : text + "?";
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
                                              inQuotes(principal.name) +
                                                  didYouMean(principal.name, classes)));
  }
  return principal;
}

}  // namespace platform
