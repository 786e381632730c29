// NSExtensionMain: the process entry of every extension program. Everything it does before
// the driver's run() (command line, bundle) is host work: no code of the extension has run
// yet, and the extension's table of classes is only read, never called into.

#include <signal.h>

#include <iostream>

#include "platform/host/shared/command_line.h"
#include "platform/host/shared/extension_bundle.h"
#include "platform/host/shared/extension_class.h"
#include "platform/host/shared/extension_driver.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_message.h"
#include "platform/host/shared/host_signals.h"

namespace platform {

int NSExtensionMain(int argc, char** argv) {
  // The ending signals wait from the first instruction until the driver's signal watch
  // reads them (host_signals.h): one that came in between would otherwise end the process
  // between making a file and removing it (an empty download folder, a result's temporary
  // file). Every thread started later inherits the mask.
  blockEndingSignals();
  // A peer that closes its socket mid-transfer must end that transfer, not the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit (ulimit -f) a write fails with EFBIG instead of killing the
  // process, so the download ends as on a full disk and the result is not half written.
  ::signal(SIGXFSZ, SIG_IGN);

  std::unique_ptr<NSExtensionHostDriver> driver = NSExtensionHostDriverForProgram();
  if (auto status =
          parseExtensionCommandLine(*driver, argc, argv, hostProgramName(), std::cout, std::cerr)) {
    return *status;
  }

  const HostResult<std::filesystem::path> directory = NSExtensionBundleDirectory();
  if (!directory) return failWithHostError(directory.error());
  const HostResult<NSExtensionBundle> bundle = readExtensionBundle(*directory);
  if (!bundle) return failWithHostError(bundle.error());
  for (const std::string& note : bundle->notes) writeHostMessage(note);
  if (bundle->extensionPointIdentifier != driver->extensionPointIdentifier()) {
    return failWithHostError(HostError::of(
        HostInput::kBundle,
        FileFault::unexpected(bundle->infoPlistPath.string(),
                              "NSExtension > NSExtensionPointIdentifier",
                              "\"" + std::string(driver->extensionPointIdentifier()) +
                                  "\", the extension point this program runs",
                              "\"" + bundle->extensionPointIdentifier + "\"")));
  }
  return driver->run(*bundle, NSExtensionPrincipalClasses());
}

}  // namespace platform
