#include "content/notification_view_controller.h"

#include <charconv>
#include <iterator>
#include <string>
#include <vector>

#include "content/expanded_body_composer.h"
#include "platform/foundation/check.h"
#include "platform/foundation/user_info.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_image.h"

namespace {

constexpr platform::UIOutlet kOutlets[] = {
    {"backgroundImage", "UIImageView", platform::UIOutletHolding::kWeak},
    {"titleLabel", "UILabel", platform::UIOutletHolding::kWeak},
    {"contentLabel", "UILabel", platform::UIOutletHolding::kStrong},
};

// The check's words for a title face the device lacks, from the constants the face is
// asked with, so that a change of face or size cannot leave the message behind.
std::string titleFaceUnavailable() {
  char size[32];
  const char* end = std::to_chars(std::begin(size), std::end(size), kTitleFontSize).ptr;
  return "the face \"" + std::string(kTitleFontName) + "\" is not available at " +
         std::string(static_cast<const char*>(size), end) + " points";
}

}  // namespace

std::shared_ptr<platform::UIViewController> NotificationViewController::initWithNibName(
    std::optional<std::string> nibName, std::shared_ptr<platform::NSBundle> bundle) {
  backgroundImage_.reset();
  titleLabel_.reset();
  contentLabel_.reset();
  return UIViewController::initWithNibName(std::move(nibName), std::move(bundle));
}

std::shared_ptr<platform::UIViewController> NotificationViewController::initWithCoder(
    platform::NSCoder& coder) {
  backgroundImage_.reset();
  titleLabel_.reset();
  contentLabel_.reset();
  return UIViewController::initWithCoder(coder);
}

void NotificationViewController::setContentLabel(std::shared_ptr<platform::UILabel> label) {
  // Swapped, so the old label goes only after the new one is held.
  std::shared_ptr<platform::UILabel> old = std::move(contentLabel_);
  contentLabel_ = std::move(label);
}

void NotificationViewController::didReceiveNotification(
    std::shared_ptr<platform::UNNotification> notification) {
  // The host's objects, tested where they are used: an absent request, content, title or
  // user info reads as empty.
  std::shared_ptr<platform::UNNotificationContent> content;
  if (notification && notification->request()) content = notification->request()->content();
  const std::shared_ptr<const boost::json::object> userInfoObject =
      content ? content->userInfo() : nullptr;
  const platform::UserInfoDictionary userInfo(userInfoObject.get());

  // 1. Title text.
  std::shared_ptr<platform::UILabel> title = titleLabel_.lock();
  NE_CHECK(title != nullptr, "the outlet titleLabel is not connected");
  title->setText(content && content->title() ? *content->title() : std::string());

  // 2. Title font; the label is asked for again, as it may have gone since step 1.
  title = titleLabel_.lock();
  NE_CHECK(title != nullptr, "the outlet titleLabel is not connected");
  std::shared_ptr<platform::UIFont> titleFont =
      platform::UIFont::fontWithName(kTitleFontName, kTitleFontSize);
  NE_CHECK(titleFont != nullptr, titleFaceUnavailable());
  title->setFont(std::move(titleFont));
  title.reset();

  // 3. and 4. The picture, only for a string; the image view is needed only then.
  if (std::optional<std::string_view> identifier = userInfo.stringForKey(kImageIdentifierKey)) {
    const std::string_view imageName = *identifier == kFemaleImageIdentifier
                                           ? kFemaleBackgroundImageName
                                           : kMaleBackgroundImageName;
    std::shared_ptr<platform::UIImageView> background = backgroundImage_.lock();
    NE_CHECK(background != nullptr, "the outlet backgroundImage is not connected");
    background->setImage(platform::UIImage::imageNamed(imageName));
  }

  // 5. The body list; anything but a list of strings leaves the label as it was.
  std::optional<std::vector<std::string_view>> items =
      userInfo.stringListForKey(kExtendedNotificationDataKey);
  if (!items) return;

  // 6. Compose; this needs the body's faces and colour, even for an empty list.
  std::shared_ptr<platform::NSMutableAttributedString> body = composeExpandedBody(*items);

  // 7. The content label is optional: without it the body is dropped.
  if (contentLabel_) contentLabel_->setAttributedText(body);
  if (contentLabel_) contentLabel_->setLineBreakMode(platform::NSLineBreakByTruncatingTail);
}

std::span<const platform::UIOutlet> NotificationViewController::outlets() const { return kOutlets; }

bool NotificationViewController::setValueForOutlet(std::string_view name,
                                                   const std::shared_ptr<platform::UIView>& view) {
  if (name == "backgroundImage") {
    auto imageView = std::dynamic_pointer_cast<platform::UIImageView>(view);
    if (view && !imageView) return false;
    setBackgroundImage(imageView);
    return true;
  }
  if (name == "titleLabel" || name == "contentLabel") {
    auto label = std::dynamic_pointer_cast<platform::UILabel>(view);
    if (view && !label) return false;
    if (name == "titleLabel") {
      setTitleLabel(label);
    } else {
      setContentLabel(std::move(label));
    }
    return true;
  }
  return false;
}
