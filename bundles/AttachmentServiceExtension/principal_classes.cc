// The extension's table of classes, which the host reads after the bundle's Info.plist to
// make the principal class by name. A constant table: nothing here runs before the host.

#include <span>

#include "platform/host/shared/extension_class.h"
#include "service/notification_service.h"

namespace platform {

std::span<const NSExtensionClass> NSExtensionPrincipalClasses() {
  static constexpr NSExtensionClass kClasses[] = {
      {"NotificationService", &NSExtensionAlloc<NotificationService>},
  };
  return kClasses;
}

}  // namespace platform
