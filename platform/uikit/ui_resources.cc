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

void change(ProcessContext& context, const std::function<void(UIResources&)>& edit) {
  std::lock_guard lock(changeMutex());
  auto next = std::make_shared<UIResources>(*UIResourcesOf(context));
  edit(*next);
  context.setUIResources(std::move(next));
}

}  // namespace

std::shared_ptr<const UIResources> UIResourcesOf(const ProcessContext& context) {
  if (auto set = context.uiResources()) return set;
  static const auto empty = std::make_shared<const UIResources>();
  return empty;
}

void setAssetCatalog(ProcessContext& context, std::shared_ptr<AssetCatalog> catalog) {
  change(context, [&](UIResources& resources) { resources.assetCatalog = std::move(catalog); });
}

void setUnavailableFaces(ProcessContext& context, std::vector<std::string> faceNames) {
  std::set<std::string, std::less<>> names(std::make_move_iterator(faceNames.begin()),
                                           std::make_move_iterator(faceNames.end()));
  change(context,
         [&](UIResources& resources) { resources.unavailableFaces = std::move(names); });
}

void setAppearance(ProcessContext& context, UIAppearance appearance) {
  change(context, [&](UIResources& resources) { resources.appearance = appearance; });
}

UIAppearance currentAppearance() { return UIResourcesOf(ProcessContext::current())->appearance; }

}  // namespace platform
