// File: platform/testing/storyboard_text.h
//
// Storyboards for tests: a document as Interface Builder writes it around the parts a
// test is about (the root view, the controller's connections, the resources), so that a
// test states only what it checks. The root view's text starts on line
// kStoryboardViewLine, so that a test can name the lines of its own elements.
//
// Example:
//   std::string xml = platform::testing::storyboardDocument(
//       R"(<view key="view" id="root"><rect key="frame" x="0" y="0" width="10" height="10"/></view>)");

#pragma once

#include <string>
#include <string_view>

namespace platform::testing {

inline constexpr long kStoryboardViewLine = 5;
inline constexpr std::string_view kNotificationControllerAttributes =
    R"(customClass="NotificationViewController" customModule="ExpandedViewExtension" customModuleProvider="target")";

inline std::string storyboardDocument(std::string_view view, std::string_view connections = "",
                                      std::string_view resources = "",
                                      std::string_view controllerAttributes =
                                          kNotificationControllerAttributes) {
  std::string xml;
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<document type=\"com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB\" "
         "version=\"3.0\" toolsVersion=\"22155\" targetRuntime=\"iOS.CocoaTouch\" "
         "useAutolayout=\"YES\" useSafeAreas=\"YES\" initialViewController=\"M4Y-Lb-cyx\">\n";
  xml += "<scenes><scene sceneID=\"cwh-vc-ff4\"><objects>\n";
  xml += "<viewController id=\"M4Y-Lb-cyx\" ";
  xml += controllerAttributes;
  xml += " sceneMemberID=\"viewController\">\n";
  xml += view;
  xml += "\n<connections>";
  xml += connections;
  xml += "</connections>\n</viewController>\n</objects></scene></scenes>\n";
  if (!resources.empty()) {
    xml += "<resources>";
    xml += resources;
    xml += "</resources>\n";
  }
  xml += "</document>\n";
  return xml;
}

}  // namespace platform::testing
