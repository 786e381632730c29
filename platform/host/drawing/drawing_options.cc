#include "platform/host/drawing/drawing_options.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/host/drawing/screen_list.h"
#include "platform/host/shared/command_line.h"
#include "platform/render/device_screens.h"

namespace platform {
namespace {

// A number as a person writes it: boost::json writes every double in exponent form
// (3.75E2), which a reader of the table should not have to decode.
void appendPlainNumber(double number, std::string& out) {
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
    out += std::to_string(static_cast<long long>(number));
    return;
  }
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
  out.append(text, written.ptr);
}

void appendJSON(const boost::json::value& value, std::string& out) {
  switch (value.kind()) {
    case boost::json::kind::double_:
      appendPlainNumber(value.get_double(), out);
      return;
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_object()) {
        if (!first) out += ',';
        first = false;
        out += boost::json::serialize(boost::json::value(key));
        out += ':';
        appendJSON(member, out);
      }
      out += '}';
      return;
    }
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const boost::json::value& item : value.get_array()) {
        if (!first) out += ',';
        first = false;
        appendJSON(item, out);
      }
      out += ']';
      return;
    }
    default:
      out += boost::json::serialize(value);
      return;
  }
}

// A check of a screen list's option, by its parser (platform/host/drawing/screen_list.h), which
// names the accepted values.
template <typename Parse>
CLI::Validator screenListCheck(Parse parse) {
  return CLI::Validator(
      [parse](std::string& value) {
        const auto list = parse(value);
        return list ? std::string() : list.error().fault.text();
      },
      "");
}

}  // namespace

DrawingOptionHandles addDrawingOptions(CLI::App& app, DrawingOptions& options,
                                       std::string_view deviceHelp, std::string_view listsWith) {
  const std::string several = "; all, or a comma list, with " + std::string(listsWith);
  DrawingOptionHandles added;
  added.appearance =
      app.add_option("--appearance", options.appearance,
                     "The device's appearance (all, or a comma list, with " +
                         std::string(listsWith) + "), which chooses colour and picture variants")
          ->check(screenListCheck(UIAppearanceList))
          ->capture_default_str()
          ->type_name("light|dark|all");
  added.contrast =
      app.add_option("--contrast", options.contrast,
                     "The device's Increase Contrast setting: high chooses high-contrast variants")
          ->check(acceptedValues({"normal", "high"}))
          ->capture_default_str()
          ->type_name("normal|high");
  std::string deviceNames;
  for (const UIDeviceScreen& device : UIDeviceScreens()) {
    deviceNames += (deviceNames.empty() ? "\"" : ", \"") + std::string(device.name) + "\"";
  }
  added.device = app.add_option("--device", options.device,
                                std::string(deviceHelp) + ": " + deviceNames +
                                    " (or the name in lower case with dashes)" + several)
                     ->check(screenListCheck(UIDeviceScreenList))
                     ->type_name("NAME");
  return added;
}

std::string deviceTableJSON() {
  boost::json::array devices;
  for (const UIDeviceScreen& device : UIDeviceScreens()) {
    devices.emplace_back(boost::json::object{
        {"name", device.name},
        {"slug", device.slug},
        {"width", device.size.width},
        {"height", device.size.height},
        {"scale", device.scale},
        {"safeArea",
         {{"top", device.safeArea.top},
          {"left", device.safeArea.left},
          {"bottom", device.safeArea.bottom},
          {"right", device.safeArea.right}}},
        {"contentExtensionWidth", UIContentExtensionWidth(device)},
    });
  }
  std::string out;
  appendJSON(devices, out);
  return out;
}

}  // namespace platform
