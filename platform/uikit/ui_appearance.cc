// File: platform/uikit/ui_appearance.cc

#include "platform/uikit/ui_appearance.h"

#include "platform/uikit/ui_resources.h"

namespace platform {

UIAppearance currentAppearance() { return UIResourcesOf(Environment::current())->appearance; }

}  // namespace platform
