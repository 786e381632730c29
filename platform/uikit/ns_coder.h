// File: platform/uikit/ns_coder.h
//
// NSCoder: what a view controller is decoded from when the host makes it from its
// interface file (initWithCoder:): the parsed interface file and the bundle it came from.
// The controller keeps the file and makes its views from it when its view is first asked
// for. A coder without a file decodes no controller: UIViewController's initWithCoder
// then gives null, as a failed decode does.
//
// Callers: the host makes the coder; UIViewController reads it inside initWithCoder.
// Immutable once made; any thread.
//
// Example:
//   platform::NSCoder coder(std::make_shared<const platform::UIInterfaceFile>(*file), bundle);
//   auto controller = allocated->initWithCoder(coder);  // null: no controller

#pragma once

#include <memory>

#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_object.h"
#include "platform/uikit/interface_file.h"

namespace platform {

class NSCoder final : public NSObject {
 public:
  NSCoder(std::shared_ptr<const UIInterfaceFile> interfaceFile, std::shared_ptr<NSBundle> bundle)
      : interfaceFile_(std::move(interfaceFile)), bundle_(std::move(bundle)) {}

  // Null when the coder holds no interface file.
  const std::shared_ptr<const UIInterfaceFile>& interfaceFile() const { return interfaceFile_; }
  // The bundle the file came from, or null.
  const std::shared_ptr<NSBundle>& bundle() const { return bundle_; }

 private:
  const std::shared_ptr<const UIInterfaceFile> interfaceFile_;
  const std::shared_ptr<NSBundle> bundle_;
};

}  // namespace platform
