// File: content/notification_view_controller.h
//
// NotificationViewController: the principal class of ExpandedViewExtension, the view
// controller of the expanded notification view. The host makes it from the bundle's
// interface file (initWithCoder), loads its view, which connects the three outlets through
// their setters, and then calls didReceiveNotification for each notification it shows.
// Each call sets the title in the face "AppleSDGothicNeo-Medium" at 22 points, picks the
// background picture from the payload's "imageIdentifier", and shows the payload's
// "extendedNotificationData" list as the styled body (content/expanded_body_composer.h),
// truncated at the tail. A key that is absent or of another type leaves its view as it was.
//
// The interface resources are preconditions of a correct deployment, checked only where
// they are used: the title label on every call, the background image view only when
// "imageIdentifier" holds a string, the body's faces and colour only when the list is
// present. A missing one stops the process at once (platform/foundation/check.h); nothing
// a payload holds can cause that.
//
// Ownership: backgroundImage and titleLabel are weak, so they read as absent once their
// views are gone (the root view, which the controller owns, keeps them); contentLabel is
// strong and keeps its label until it is replaced or the controller goes.
//
// Thread contract: the host calls everything on its main thread; the controller does its
// work synchronously inside each call, starts nothing and takes no lock. It writes no log.

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/ns_bundle.h"
#include "platform/uikit/ns_coder.h"
#include "platform/uikit/ui_image_view.h"
#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_view_controller.h"
#include "platform/usernotifications/un_notification_request.h"
#include "platform/usernotifications_ui/un_notification_content_extension.h"

inline constexpr std::string_view kTitleFontName = "AppleSDGothicNeo-Medium";
inline constexpr double kTitleFontSize = 22.0;
inline constexpr std::string_view kImageIdentifierKey = "imageIdentifier";
inline constexpr std::string_view kFemaleImageIdentifier = "Female";
inline constexpr std::string_view kFemaleBackgroundImageName = "bg_woman_pt";
inline constexpr std::string_view kMaleBackgroundImageName = "bg_man_pt";
inline constexpr std::string_view kExtendedNotificationDataKey = "extendedNotificationData";

class NotificationViewController : public platform::UIViewController,
                                   public platform::UNNotificationContentExtension {
 public:
  // What the host's alloc makes: every outlet absent.
  NotificationViewController() = default;

  // Both set the three outlets absent, then yield what UIViewController's initialiser
  // yields with the same arguments (initWithCoder may yield null).
  [[nodiscard]] std::shared_ptr<platform::UIViewController> initWithNibName(
      std::optional<std::string> nibName, std::shared_ptr<platform::NSBundle> bundle) override;
  [[nodiscard]] std::shared_ptr<platform::UIViewController> initWithCoder(
      platform::NSCoder& coder) override;

  // The view only while it exists.
  [[nodiscard]] std::shared_ptr<platform::UIImageView> backgroundImage() const {
    return backgroundImage_.lock();
  }
  // Keeps a reference that does not own the view.
  void setBackgroundImage(const std::shared_ptr<platform::UIImageView>& view) {
    backgroundImage_ = view;
  }
  [[nodiscard]] std::shared_ptr<platform::UILabel> titleLabel() const { return titleLabel_.lock(); }
  void setTitleLabel(const std::shared_ptr<platform::UILabel>& label) { titleLabel_ = label; }
  [[nodiscard]] const std::shared_ptr<platform::UILabel>& contentLabel() const {
    return contentLabel_;
  }
  // Keeps the new label, then lets go of the old one.
  void setContentLabel(std::shared_ptr<platform::UILabel> label);

  // Sets the title and its face; then the picture if "imageIdentifier" is a string; then
  // the body if "extendedNotificationData" is a list of strings.
  void didReceiveNotification(std::shared_ptr<platform::UNNotification> notification) override;

  // The outlet table, in declaration order, and the setter of each by name.
  [[nodiscard]] std::span<const platform::UIOutlet> outlets() const override;
  [[nodiscard]] bool setValueForOutlet(std::string_view name,
                                       const std::shared_ptr<platform::UIView>& view) override;

 private:
  // The three interface outlets, in declared order. Set by the interface file's loading
  // (or the setters) and read by didReceiveNotification, all on the host's thread.
  // Weak: the root view owns the image view; it reads as absent once the view is gone.
  std::weak_ptr<platform::UIImageView> backgroundImage_;
  // Weak, for the same reason.
  std::weak_ptr<platform::UILabel> titleLabel_;
  // Strong: the label lives as long as the controller keeps it, even out of the tree.
  std::shared_ptr<platform::UILabel> contentLabel_;
};
