/*
 * Parses a program's arguments with CLI11 and turns the way parsing ends into either no value,
 * meaning go on, or an exit status. An extension's driver is wrapped in a HostCommandLine and then
 * takes the same path as any other program. CLI11 reports help, version and errors by throwing,
 * and the catch clauses map these to output and status. Arguments left over after a failed parse
 * also go through an edit-distance search for a suggestion.
 */
#include "platform/host/shared/command_line.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/shared/edit_distance.h"
#include "platform/host/shared/help_formatter.h"
#include "platform/host/shared/host_error.h"

#ifndef NE_VERSION
#error "NE_VERSION is set by the build"
#endif

namespace platform {

std::optional<std::string> nearestOption(const CLI::App& app, std::string_view typed) {
  if (!typed.starts_with("--")) return std::nullopt;
  // The value is cut off before comparing: "--ouput=x" is measured as "--ouput", at distance 1
  // from "--output".
  const std::string_view name = typed.substr(0, typed.find('='));
  std::optional<std::string> best;
  std::size_t bestDistance = 3;  // one or two slips of the keyboard, not another option
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& longName : option->get_lnames()) {
      const std::string candidate = "--" + longName;
      const std::size_t distance = editDistance(name, candidate);
      // Strictly less: distance 3 is refused, and of two equally near options the one met first
      // stays.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = candidate;
      }
    }
  }
  return best;
}

CLI::Validator acceptedValues(std::vector<std::string> values) {
  std::string listed;
  // Joined here because the vector is moved into the check below.
  for (const std::string& value : values) listed += (listed.empty() ? "" : ", ") + value;
  return CLI::Validator(
      [values = std::move(values), listed](const std::string& given) -> std::string {
        // CLI11 takes an empty string as acceptance and any other as the error text. The match is
        // exact, so case counts.
        if (std::find(values.begin(), values.end(), given) != values.end()) return {};
        return "\"" + given + "\" is not one of the accepted values: " + listed;
      },
      "");
}

std::optional<int> parseExtensionCommandLine(NSExtensionHostDriver& driver, int argc,
                                             const char* const* argv, std::string_view programName,
                                             std::ostream& out, std::ostream& err) {
  // The lambda holds the driver by reference, which is enough because parseHostCommandLine calls
  // it before returning.
  const HostCommandLine program{
      .description = driver.description(),
      .usage = driver.usage(),
      .exitStatuses = "Exit status: 0 once a content was shown, 64 command line, 65 bad payload, "
                      "66 unreadable notification file, 73 cannot create a file, 78 broken "
                      "bundle.",
      .addOptions = [&driver](CLI::App& app) { driver.addOptions(app); },
  };
  return parseHostCommandLine(program, argc, argv, programName, out, err);
}

std::optional<int> parseHostCommandLine(const HostCommandLine& program, int argc,
                                        const char* const* argv, std::string_view programName,
                                        std::ostream& out, std::ostream& err) {
  const std::string name(programName);
  CLI::App app(std::string(program.description), name);
  app.set_version_flag("--version", name + " " + NE_VERSION);
  app.formatter(std::make_shared<HelpFormatter>(std::string(program.usage)));
  app.footer(std::string(program.exitStatuses));
  program.addOptions(app);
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
  } catch (const CLI::Success&) {
    // CLI::Success derives from ParseError, so this clause must stay above the next one, or an
    // option that ended the run normally would be reported as a usage error.
    out.flush();
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    // CLI11 checks required options before unexpected arguments; an unknown option is the
    // likelier mistake, so it is named first.
    std::string what = error.what();
    if (!app.remaining().empty()) {
      what = "unexpected argument";
      for (const std::string& extra : app.remaining()) what += " \"" + extra + "\"";
      // Just the first leftover is looked up, though all are quoted: with "--ouput" and "f" left
      // over, both are listed and the suggestion is for "--ouput".
      if (auto near = nearestOption(app, app.remaining().front())) {
        what += ": did you mean " + *near + "?";
      }
    }
    FileFault fault;
    fault.what = std::move(what);
    const HostError usage = HostError::of(HostInput::kCommandLine, std::move(fault));
    err << name << ": " << usage.line() << "\n"
        << "Usage: " << name << " " << program.usage << "\n"
        << "Run '" << name << " --help' for more information.\n";
    err.flush();
    return usage.exitStatus;
  }
  return std::nullopt;
}

}  // namespace platform
