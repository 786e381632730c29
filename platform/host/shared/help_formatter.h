// File: platform/host/shared/help_formatter.h
//
// The layout of the programs' --help: one usage line (the program's own, which says which
// options go together, instead of the parser's "[OPTIONS]"), every value shown by its
// placeholder alone (FILE, SECONDS, N), and a default at the end of its option's
// description, "(default: 30)". The parser would otherwise print the default and each check's
// own wording beside the placeholder ("N:UINT in [1 - 1073741824]=4096").
//
// Used by the extension host's command line and by NotificationBanner, so that every program
// lays out its help alike. Header-only over CLI11, which each of them links itself. Used on
// the main thread while the command line is parsed.
//
// Example:
//   CLI::App app(description, name);
//   app.formatter(std::make_shared<platform::HelpFormatter>("--notification FILE [...]"));

#pragma once

#include <CLI/App.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <string>
#include <utility>

namespace platform {

class HelpFormatter : public CLI::Formatter {
 public:
  // `usage` is the usage line's text after the program's name.
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {}

  std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
    return "Usage: " + name + " " + usage_ + "\n";
  }

  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_size() == 0) return {};
    // The type name comes with each check's description after a ':'; the check's bounds
    // belong in the option's description, in words.
    std::string type = option->get_type_name();
    type.erase(std::min(type.find(':'), type.size()));
    std::string opts = " " + type;
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) opts += " ...";
    if (option->get_required()) opts += " REQUIRED";
    return opts;
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    std::string description = option->get_description();
    if (!option->get_default_str().empty()) {
      description += " (default: " + option->get_default_str() + ")";
    }
    for (const CLI::Option* needed : option->get_needs()) {
      description += " (needs " + needed->get_name() + ")";
    }
    return description;
  }

 private:
  const std::string usage_;
};

}  // namespace platform
