// NSExtensionMain: the process entry of every extension program. Everything it does before
// the driver's run() (command line, bundle) is host work: no code of the extension has run
// yet, and the extension's table of classes is only read, never called into.

#include <signal.h>

#include <iostream>

#include "platform/host/command_line.h"
#include "platform/host/extension_bundle.h"
#include "platform/host/extension_class.h"
#include "platform/host/extension_driver.h"
#include "platform/host/host_error.h"
#include "platform/host/host_message.h"

namespace platform {

int NSExtensionMain(int argc, char** argv) {
  // A peer that closes its socket mid-transfer must end that transfer, not the process.
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<NSExtensionHostDriver> driver = NSExtensionHostDriverForProgram();
  if (auto status =
          parseExtensionCommandLine(*driver, argc, argv, hostProgramName(), std::cout, std::cerr)) {
    return *status;
  }

  std::shared_ptr<NSError> error;
  auto directory = NSExtensionBundleDirectory(&error);
  auto bundle = directory ? readExtensionBundle(*directory, &error) : std::nullopt;
  if (!bundle) {
    writeHostMessage("the bundle is broken: " + error->localizedDescription());
    return static_cast<int>(error->code());
  }
  if (bundle->extensionPointIdentifier != driver->extensionPointIdentifier()) {
    writeHostMessage("the bundle is broken: " + bundle->infoPlistPath.string() +
                     ": NSExtension > NSExtensionPointIdentifier is \"" +
                     bundle->extensionPointIdentifier + "\", but this program runs a \"" +
                     std::string(driver->extensionPointIdentifier()) + "\" extension");
    return kExitConfiguration;
  }
  return driver->run(*bundle, NSExtensionPrincipalClasses());
}

}  // namespace platform
