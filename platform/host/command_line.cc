#include "platform/host/command_line.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <memory>
#include <string>

#include "platform/host/help_formatter.h"
#include "platform/host/host_error.h"

#ifndef NE_VERSION
#error "NE_VERSION is set by the build"
#endif

namespace platform {

std::optional<int> parseExtensionCommandLine(NSExtensionHostDriver& driver, int argc,
                                             const char* const* argv, std::string_view programName,
                                             std::ostream& out, std::ostream& err) {
  const std::string name(programName);
  CLI::App app(std::string(driver.description()), name);
  app.set_version_flag("--version", name + " " + NE_VERSION);
  app.formatter(std::make_shared<HelpFormatter>(std::string(driver.usage())));
  app.footer(
      "Exit status: 0 once a content was shown, 64 command line, 65 bad payload, "
      "66 unreadable notification file, 73 cannot create a file, 78 broken bundle.");
  driver.addOptions(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    out.flush();
    return kExitSuccess;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    out.flush();
    return kExitSuccess;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    out.flush();
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    // CLI11 checks required options before unexpected arguments; an unknown option is the
    // likelier mistake, so it is named first.
    std::string what = error.what();
    if (!app.remaining().empty()) {
      what = "unexpected argument";
      for (const std::string& extra : app.remaining()) what += " \"" + extra + "\"";
    }
    FileFault fault;
    fault.what = std::move(what);
    const HostError usage = HostError::of(HostInput::kCommandLine, std::move(fault));
    err << name << ": " << usage.line() << "\n"
        << "Usage: " << name << " " << driver.usage() << "\n"
        << "Run '" << name << " --help' for more information.\n";
    err.flush();
    return usage.exitStatus;
  }
  return std::nullopt;
}

}  // namespace platform
