#include "platform/uikit/ui_resources.h"

#include <iterator>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Serialises the read-change-write of the slot, so that two setters of different parts do
// not undo each other; readers need no lock, as each setting is a new immutable object.
std::mutex& changeMutex() {
  static std::mutex mutex;
  return mutex;
}

void change(Environment& environment, const std::function<void(UIResources&)>& edit) {
  std::lock_guard lock(changeMutex());
  auto next = std::make_shared<UIResources>(*UIResourcesOf(environment));
  edit(*next);
  environment.setUIResources(std::move(next));
}

}  // namespace

std::shared_ptr<const UIResources> UIResourcesOf(const Environment& environment) {
  // The slot holds only what the setters below put there.
  if (auto set = std::static_pointer_cast<const UIResources>(environment.uiResources())) return set;
  static const auto empty = std::make_shared<const UIResources>();
  return empty;
}

void setAssetCatalog(Environment& environment, std::shared_ptr<AssetCatalog> catalog) {
  change(environment, [&](UIResources& resources) { resources.assetCatalog = std::move(catalog); });
}

void setUnavailableFaces(Environment& environment, std::vector<std::string> faceNames) {
  std::set<std::string, std::less<>> names(std::make_move_iterator(faceNames.begin()),
                                           std::make_move_iterator(faceNames.end()));
  change(environment,
         [&](UIResources& resources) { resources.unavailableFaces = std::move(names); });
}

void setAppearance(Environment& environment, UIAppearance appearance) {
  change(environment, [&](UIResources& resources) { resources.appearance = appearance; });
}

}  // namespace platform
