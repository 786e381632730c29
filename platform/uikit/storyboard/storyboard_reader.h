// File: platform/uikit/storyboard/storyboard_reader.h
//
// Reads an Interface Builder storyboard (`MainInterface.storyboard`, the XML that Xcode
// writes) into the interface description of platform/uikit/interface_file.h: the
// document's initial view controller, its class and module, its root `<view key="view">`
// with every subview, and its `<connections>`.
//
//   <document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB" ...
//             initialViewController="M4Y-Lb-cyx">
//     <scenes><scene sceneID="..."><objects>
//       <viewController id="M4Y-Lb-cyx" customClass="NotificationViewController"
//                       customModule="ExpandedViewExtension" customModuleProvider="target">
//         <view key="view" simulatedAppContext="notificationCenter" id="S3S-Oj-5AN">
//           <rect key="frame" x="0.0" y="0.0" width="375" height="300"/>
//           <subviews>
//             <label text="Title" lineBreakMode="tailTruncation" id="GcN-lo-r42">...</label>
//           </subviews>
//           <constraints>...</constraints>
//         </view>
//         <connections>
//           <outlet property="titleLabel" destination="GcN-lo-r42" id="..."/>
//         </connections>
//       </viewController>
//     </objects></scene></scenes>
//     <resources><systemColor name="...">...</systemColor></resources>
//   </document>
//
// What is read: `view`, `imageView` and `label` elements (any other view element is made
// as a plain view, with a note); of every view `id`, `<rect key="frame">`, `contentMode`,
// `hidden`, `alpha`, `clipsSubviews`, `userInteractionEnabled`, `opaque`,
// `translatesAutoresizingMaskIntoConstraints`, the hugging and compression resistance
// priorities, `<autoresizingMask>`, `<edgeInsets key="layoutMargins">`,
// `<viewLayoutGuide>`, `<constraints>` and `<color key="backgroundColor">`; of labels
// `text` (or `<string key="text">`), `textAlignment`, `lineBreakMode`, `numberOfLines`,
// `adjustsFontSizeToFit`, `<fontDescription>` and `<color key="textColor">`; of image
// views `image`. Colours in every form Interface Builder writes: components with
// `colorSpace`/`customColorSpace` (sRGB, displayP3, calibratedRGB, deviceRGB; white with
// calibratedWhite, deviceWhite or genericGamma22GrayColorSpace), `systemColor` (UIKit's
// value, else the document's `<resources><systemColor>`), `cocoaTouchSystemColor`, and
// `name` (the asset catalogue's, else the document's `<namedColor>`); `<nil key>` clears a
// colour. Everything else Interface Builder writes (canvas places, simulated metrics,
// accessibility, ...) has no effect here and is passed over.
//
// The file is bundle content, so it is read as untrusted: at most kStoryboardMaxBytes,
// views nested at most kInterfaceFileMaxViewDepth deep and at most
// kInterfaceFileMaxViews of them, bounded texts and numbers; libxml2 reads it with no
// network, no DTD loading and no entity substitution, and a document type declaration
// (which no storyboard has, and which is where entities are declared) is refused. Every
// fault is an error that names the file and line, the element and attribute, and what was
// expected. Nothing in a file can make the reader crash.
//
// Callers: the host reads the storyboard before any code of the extension runs;
// UIViewController reads a named one when its view is first asked for. Functions without
// shared state; any thread (libxml2's parser state is per call).
//
// Example:
//   std::shared_ptr<NSError> error;
//   auto file = readStoryboard(bundle / "Base.lproj" / "MainInterface.storyboard", &error);
//   if (!file) { /* error->localizedDescription(): "...storyboard:12: <label ...>: ..." */ }

#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/ns_error.h"
#include "platform/uikit/interface_file.h"

namespace platform {

// Bounds on what a storyboard may hold.
inline constexpr std::size_t kStoryboardMaxBytes = 4 << 20;
inline constexpr std::size_t kInterfaceFileMaxViewDepth = 32;  // the root view is depth 1
inline constexpr std::size_t kInterfaceFileMaxViews = 1000;
inline constexpr std::size_t kInterfaceFileMaxConstraints = 10000;
inline constexpr std::size_t kInterfaceFileMaxTextBytes = 64 * 1024;
// Coordinates and sizes lie within this many points of 0; sizes are not negative.
inline constexpr double kInterfaceFileMaxCoordinate = 100000.0;
inline constexpr double kInterfaceFileMaxFontSize = 1000.0;
inline constexpr long kInterfaceFileMaxNumberOfLines = 100000;

// Parses the text of a storyboard; `name` names it in messages. Absent with an error of
// NSCocoaErrorDomain, code kInterfaceFileCorruptError, on any fault.
[[nodiscard]] std::optional<UIInterfaceFile> parseStoryboard(std::string_view xml,
                                                             std::string_view name,
                                                             std::shared_ptr<NSError>* error);

// Reads and parses `file`. Absent with an error: kInterfaceFileReadError when it cannot
// be read or is larger than kStoryboardMaxBytes, else as parseStoryboard.
[[nodiscard]] std::optional<UIInterfaceFile> readStoryboard(const std::filesystem::path& file,
                                                            std::shared_ptr<NSError>* error);

}  // namespace platform
