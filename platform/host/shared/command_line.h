// File: platform/host/shared/command_line.h
//
// The host's programs' command line (the extension programs and the banner tool), parsed
// with CLI11 for a program's options plus the host's own --help and --version, with one
// usage line, one version and one exit-status section for all of them. NSExtensionMain
// calls it first, before the bundle is read, so that --help works even for a broken
// bundle.
//
// Exit statuses: --help and --version print on `out` and give 0, and so does an option
// that prints what it was asked for and ends the run (CLI::Success, as --list-devices);
// every error (unknown option, missing or malformed value, extra argument, whatever CLI11
// reports) gives 64 (EX_USAGE) with the error and a usage line on `err`, because callers
// of command-line tools expect the sysexits code, not CLI11's own numbering.
//
// Thread contract: main thread, once.

#pragma once

#include <CLI/App.hpp>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/shared/extension_driver.h"

namespace platform {

// The program's long option nearest to `typed` (an option CLI11 did not know), when it is
// one or two keystrokes away: "--notifcation" gives "--notification".
[[nodiscard]] std::optional<std::string> nearestOption(const CLI::App& app,
                                                       std::string_view typed);

// A check that takes exactly one of `values` and otherwise names them all, in the
// project's wording: "--appearance: "Dark" is not one of the accepted values: light, dark".
[[nodiscard]] CLI::Validator acceptedValues(std::vector<std::string> values);

// What a program of the host shows of itself on its command line.
struct HostCommandLine {
  std::string_view description;   // --help's first paragraph
  std::string_view usage;         // the usage line, after the program's name
  std::string_view exitStatuses;  // --help's last paragraph, "Exit status: 0 ..."
  std::function<void(CLI::App&)> addOptions;
};

// Absent when the program should go on with the parsed options; otherwise the exit status.
[[nodiscard]] std::optional<int> parseHostCommandLine(const HostCommandLine& program, int argc,
                                                      const char* const* argv,
                                                      std::string_view programName,
                                                      std::ostream& out, std::ostream& err);

// parseHostCommandLine for an extension program: the driver's options and usage, and the
// extension programs' exit statuses.
[[nodiscard]] std::optional<int> parseExtensionCommandLine(NSExtensionHostDriver& driver, int argc,
                                                           const char* const* argv,
                                                           std::string_view programName,
                                                           std::ostream& out, std::ostream& err);

}  // namespace platform
