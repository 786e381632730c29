#include "platform/host/drawing/drawing_screen.h"

#include "platform/foundation/file_fault.h"
#include "platform/foundation/process_context.h"
#include "platform/host/drawing/screen_list.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_message.h"

namespace platform {

std::string DrawingScreen::messagePrefix() const {
  if (folder.empty()) return {};
  return folder.filename().string() + ": ";
}

std::vector<DrawingScreen> drawingScreens(const DrawingOptions& options,
                                          const DrawingOutputs& outputs) {
  // The options were checked when they were parsed (drawing_options.h).
  std::vector<UIDeviceScreen> devices;
  if (!options.device.empty()) devices = UIDeviceScreenList(options.device).value();
  const std::vector<std::string_view> appearances = UIAppearanceList(options.appearance).value();
  const auto appearance = [&options](std::string_view name) {
    return UIAppearance{name == "dark", options.highContrast()};
  };
  std::vector<DrawingScreen> screens;
  if (outputs.folder.empty()) {
    DrawingScreen one;
    if (!devices.empty()) one.device = devices.front();
    one.appearance = appearance(appearances.front());
    one.pictureFile = outputs.pictureFile;
    one.reportFile = outputs.reportFile;
    screens.push_back(std::move(one));
    return screens;
  }
  const std::string name(outputs.pictureName);
  for (const UIScreenChoice& choice : UIScreenChoices(devices, appearances)) {
    const std::filesystem::path folder = outputs.folder / choice.folder();
    screens.push_back({.device = choice.device,
                       .appearance = appearance(choice.appearance),
                       .pictureFile = folder / (name + ".png"),
                       .reportFile = folder / (name + ".json"),
                       .folder = folder,
                       .first = screens.empty()});
  }
  return screens;
}

int drawEachScreen(std::span<const DrawingScreen> screens,
                   const std::function<int(const DrawingScreen&)>& draw,
                   std::vector<std::optional<int>>* statuses) {
  if (statuses != nullptr) statuses->assign(screens.size(), std::nullopt);
  int status = kExitSuccess;
  std::size_t index = 0;
  for (const DrawingScreen& screen : screens) {
    int drawn = kExitSuccess;
    const SystemResult<> made =
        screen.folder.empty() ? SystemResult<>{} : os().makeFolders(screen.folder);
    if (!made.ok()) {
      const HostError failure =
          HostError::of(HostInput::kOutput,
                        FileFault::unwritable(screen.pictureFile.string(), errnoText(made.error)));
      writeHostMessage(screen.messagePrefix() + failure.line());
      drawn = failure.exitStatus;
    } else {
      drawn = draw(screen);
    }
    if (statuses != nullptr) (*statuses)[index] = drawn;
    ++index;
    // The bundle is as broken for every screen.
    if (drawn == kExitConfiguration) return drawn;
    if (drawn != kExitSuccess && status == kExitSuccess) status = drawn;
  }
  return status;
}

}  // namespace platform
