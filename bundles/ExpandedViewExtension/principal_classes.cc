// The extension's table of classes, which the host reads after the bundle's Info.plist
// (or its interface file) to make the principal class by name. A constant table: nothing
// here runs before the host.

#include <span>

#include "content/notification_view_controller.h"
#include "platform/host/shared/extension_class.h"

namespace platform {

std::span<const NSExtensionClass> NSExtensionPrincipalClasses() {
  static constexpr NSExtensionClass kClasses[] = {
      {"NotificationViewController", &NSExtensionAlloc<NotificationViewController>},
  };
  return kClasses;
}

}  // namespace platform
