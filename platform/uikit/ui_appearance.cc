// File: platform/uikit/ui_appearance.cc

#include "platform/uikit/ui_appearance.h"

#include <atomic>

namespace platform {
namespace {

// Relaxed is enough: the host writes it before the threads that read it exist.
std::atomic<bool> gDark{false};
std::atomic<bool> gHighContrast{false};

}  // namespace

void setCurrentAppearance(UIAppearance appearance) {
  gDark.store(appearance.dark, std::memory_order_relaxed);
  gHighContrast.store(appearance.highContrast, std::memory_order_relaxed);
}

UIAppearance currentAppearance() {
  return {gDark.load(std::memory_order_relaxed), gHighContrast.load(std::memory_order_relaxed)};
}

}  // namespace platform
