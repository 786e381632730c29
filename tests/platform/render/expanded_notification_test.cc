// The expanded notification as the device shows it: the platter's parts from the content
// and the bundle's setting, the extension's own pixels on it, and the appearance.

#include "platform/render/expanded_notification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_resources.h"
#include "tests/platform/render/rendered_pixels.h"

namespace platform {
namespace {

using platform::testing::pixelRect;
using platform::testing::Pixels;
using platform::testing::RGBA;

constexpr RGBA kRed{255, 0, 0, 255};

std::shared_ptr<UIView> redView(CGSize size) {
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, size.width, size.height));
  view->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
  return view;
}

ExpandedNotification draw(const UIDeviceScreen& device, const UIView* view,
                          const ExpandedNotificationContent& content) {
  std::shared_ptr<NSError> error;
  auto drawn = drawExpandedNotification(device, view, content, &error);
  if (!drawn) {
    ADD_FAILURE() << error->localizedDescription();
    return {};
  }
  return std::move(*drawn);
}

TEST(ExpandedNotificationTest, ThePlatterHoldsTheHeaderTheViewAndTheDefaultContent) {
  const struct {
    const char* label;
    bool withView;
    bool hidden;
    std::string body;
    bool defaultContent;
  } kCases[] = {
      {"view and default content", true, false, "Three new looks.", true},
      {"default content hidden", true, true, "Three new looks.", false},
      {"no view (another category): the default content even when hidden", false, true,
       "Three new looks.", true},
      {"nothing to say below the view", true, false, "", true},
  };
  for (const UIDeviceScreen& device : UIDeviceScreens()) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(device.name) + ": " + c.label);
      const CGSize size = UIContentExtensionInitialSize(device, 0.5);
      auto view = redView(size);
      const ExpandedNotificationContent content{"Quorvex Shop", "Autumn", "", c.body, c.hidden};
      const ExpandedNotification drawn = draw(device, c.withView ? view.get() : nullptr, content);
      const ExpandedNotificationLayout& layout = drawn.layout;
      const Pixels pixels(drawn.picture.surface.get());
      EXPECT_EQ(pixels.width(), static_cast<int>(device.size.width * device.scale));

      EXPECT_EQ(layout.platter.origin.x, kUINotificationPlatterMargin);
      EXPECT_EQ(layout.platter.origin.y, device.safeArea.top + kUINotificationPlatterMargin);
      EXPECT_EQ(layout.platter.size.width, UIContentExtensionWidth(device));
      EXPECT_GT(layout.appName.size.width, 0.0);
      const double viewBottom = layout.extensionView.origin.y + layout.extensionView.size.height;
      if (c.withView) {
        EXPECT_EQ(layout.extensionView.size, size);
        // The extension's own pixels fill its place (less the antialiased rim and the
        // platter's rounded corners, which cut the view where it ends the platter).
        const CGRect& v = layout.extensionView;
        const auto inside = pixelRect(v.origin.x + 18, v.origin.y + 1, v.size.width - 36,
                                      v.size.height - 2, device.scale);
        const int area = (inside.x1 - inside.x0) * (inside.y1 - inside.y0);
        EXPECT_EQ(pixels.count(inside, [](const RGBA& p) { return p.near(kRed, 2); }), area);
      } else {
        EXPECT_EQ(layout.extensionView.size.width, 0.0);
        EXPECT_EQ(pixels.count(pixels.all(), [](const RGBA& p) { return p.near(kRed, 40); }), 0);
      }
      const double platterBottom = layout.platter.origin.y + layout.platter.size.height;
      if (c.defaultContent) {
        EXPECT_GE(layout.defaultContent.origin.y, viewBottom);
        // Title alone, or title and one line of body, 20 points each.
        EXPECT_EQ(layout.defaultContent.size.height, c.body.empty() ? 20.0 : 40.0);
        EXPECT_GT(platterBottom, layout.defaultContent.origin.y + layout.defaultContent.size.height);
      } else {
        EXPECT_EQ(layout.defaultContent.size.height, 0.0);
        EXPECT_EQ(platterBottom, viewBottom);
      }
      // Below the platter: the larger of the margin and the safe area's bottom.
      EXPECT_EQ(pixels.height(),
                static_cast<int>(std::ceil(
                    (platterBottom + std::max(kUINotificationPlatterMargin, device.safeArea.bottom)) *
                    device.scale)));
    }
  }
}

TEST(ExpandedNotificationTest, TheDarkAppearanceDarkensThePlatter) {
  const UIDeviceScreen device = UIDeviceScreens()[1];
  const ExpandedNotificationContent content{"Quorvex Shop", "Autumn", "", "Body", false};
  const auto platterLuminance = [&](bool dark) {
    const ScopedProcessContext environment;
    setAppearance(*environment, UIAppearance{dark, false});
    const ExpandedNotification drawn = draw(device, nullptr, content);
    const Pixels pixels(drawn.picture.surface.get());
    // The platter's right part under the header: no text there.
    const CGRect& p = drawn.layout.platter;
    const auto rect = pixelRect(p.origin.x + p.size.width - 40, p.origin.y + 45, 20, 10, device.scale);
    const RGBA at = pixels.at(rect.x0, rect.y0);
    return at.r + at.g + at.b;
  };
  const int light = platterLuminance(false);
  const int dark = platterLuminance(true);
  EXPECT_GT(light, 600);
  EXPECT_LT(dark, 150);
}

}  // namespace
}  // namespace platform
