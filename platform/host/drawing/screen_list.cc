/*
 * Splits each option's value at its commas, looks the items up in a constant table one by one, and
 * pairs the resulting devices and appearances into screens. The first item that is not found ends
 * the parse with an error, so a caller gets a whole list or none of it.
 */
#include "platform/host/drawing/screen_list.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::string_view kAll = "all";
constexpr std::string_view kAppearances[] = {"light", "dark"};

// The items of a comma list, each as written; an empty item stays, to be refused by name.
std::vector<std::string_view> commaItems(std::string_view value) {
  std::vector<std::string_view> items;
  while (true) {
    const std::size_t comma = value.find(',');
    // When no comma is left, npos makes substr take the whole rest, so the last item is stored
    // before the return. "a," gives "a" and an empty item, and an empty value gives one empty
    // item.
    items.push_back(value.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    value.remove_prefix(comma + 1);
  }
}

// A fault of the command line whose whole text is what it says of `item`: the option's
// parser (CLI11) names the option.
HostError notAccepted(std::string_view item, std::string_view accepted, std::string_view list) {
  FileFault fault;
  fault.kind = FileFault::Kind::kUnexpected;
  fault.what = "\"" + std::string(item) + "\" is not one of the accepted values: " +
               std::string(accepted) + " (or a comma list of " + std::string(list) + ")";
  return HostError::of(HostInput::kCommandLine, std::move(fault));
}

}  // namespace

std::string UIScreenChoice::folder() const {
  return std::string(device.slug) + "-" + std::string(appearance);
}

HostResult<std::vector<UIDeviceScreen>> UIDeviceScreenList(std::string_view value) {
  const std::span<const UIDeviceScreen> table = UIDeviceScreens();
  // The word counts here only as the whole value; inside a comma list it is looked up like another
  // item.
  if (value == kAll) return std::vector<UIDeviceScreen>(table.begin(), table.end());
  std::vector<UIDeviceScreen> devices;
  for (const std::string_view item : commaItems(value)) {
    const std::optional<UIDeviceScreen> device = UIDeviceScreenNamed(item);
    if (!device) {
      std::string accepted(kAll);
      for (const UIDeviceScreen& each : table) accepted += ", " + std::string(each.slug);
      return notAccepted(item, accepted, "them, by slug or by name");
    }
    // Compared by slug, not by the text given, because a name and a slug can resolve to the same
    // device. The first mention keeps its place in the order.
    const bool twice = std::any_of(devices.begin(), devices.end(), [&](const UIDeviceScreen& d) {
      return d.slug == device->slug;
    });
    if (!twice) devices.push_back(*device);
  }
  return devices;
}

HostResult<std::vector<std::string_view>> UIAppearanceList(std::string_view value) {
  if (value == kAll) return std::vector<std::string_view>(std::begin(kAppearances), std::end(kAppearances));
  std::vector<std::string_view> appearances;
  for (const std::string_view item : commaItems(value)) {
    const auto* known = std::find(std::begin(kAppearances), std::end(kAppearances), item);
    if (known == std::end(kAppearances)) {
      return notAccepted(item, "all, light, dark", "them");
    }
    if (std::find(appearances.begin(), appearances.end(), *known) == appearances.end()) {
      // Stores the table's view rather than item, so the result does not depend on the lifetime of
      // the option's text.
      appearances.push_back(*known);
    }
  }
  return appearances;
}

std::vector<UIScreenChoice> UIScreenChoices(const std::vector<UIDeviceScreen>& devices,
                                            const std::vector<std::string_view>& appearances) {
  std::vector<UIScreenChoice> screens;
  for (const UIDeviceScreen& device : devices) {
    // Two devices and two appearances give four screens, the first device's two before the
    // second's.
    for (const std::string_view appearance : appearances) screens.push_back({device, appearance});
  }
  return screens;
}

}  // namespace platform
