// File: platform/host/shared/extension_driver.h
//
// The seam between the extension host's main routine and the extension point it drives.
// NSExtensionMain (platform_host) does what every extension program shares: the command
// line's --help and --version, the bundle's Info.plist, the check of the extension point.
// Then it hands over to the driver of the one extension point that the program was linked
// with: a notification service program links platform_host_service, a content program its
// own driver target, so that neither links the other's frameworks.
//
// A driver target defines NSExtensionHostDriverForProgram(). NSExtensionMain calls it once,
// then addOptions() before parsing, then run() once, all on the main thread.
//
// Example (a driver's source file):
//   class MyDriver final : public NSExtensionHostDriver { ... };
//   std::unique_ptr<NSExtensionHostDriver> NSExtensionHostDriverForProgram() {
//     return std::make_unique<MyDriver>();
//   }

#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/host/shared/extension_bundle.h"
#include "platform/host/shared/extension_class.h"

namespace CLI {
class App;
}  // namespace CLI

namespace platform {

class NSExtensionHostDriver {
 public:
  virtual ~NSExtensionHostDriver() = default;

  // The NSExtensionPointIdentifier this driver runs; a bundle naming another is broken.
  [[nodiscard]] virtual std::string_view extensionPointIdentifier() const = 0;
  // The options part of the usage line, e.g. "--notification FILE [--result FILE]".
  [[nodiscard]] virtual std::string_view usage() const = 0;
  // One paragraph for --help.
  [[nodiscard]] virtual std::string_view description() const = 0;

  // Declares the driver's options on `app`, bound to the driver's own fields.
  virtual void addOptions(CLI::App& app) = 0;

  // Runs the extension of `bundle` after the command line was parsed and the bundle's
  // extension point matched. `classes` is the extension's table of classes. Returns the
  // process's exit status; the driver has written any error on standard error.
  [[nodiscard]] virtual int run(const NSExtensionBundle& bundle,
                                std::span<const NSExtensionClass> classes) = 0;
};

// Defined by exactly one driver target of each program.
[[nodiscard]] std::unique_ptr<NSExtensionHostDriver> NSExtensionHostDriverForProgram();

}  // namespace platform
