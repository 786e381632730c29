// File: content/expanded_body_composer.h
//
// composeExpandedBody: the styled body text of the expanded notification view, made from
// the payload's "extendedNotificationData" list. The items follow one another in
// "AppleSDGothicNeo-Regular" at 16 points with a fixed line height of 27 points, and a
// bullet separator " • " in the system font at 17 points and the asset catalogue's colour
// "sunflowerYellowThree" stands between each two of them. Items are used unchanged.
//
// Caller: NotificationViewController, inside the host's didReceiveNotification: call, on
// that thread. It keeps no state: every call makes its own fonts, colour, styles and
// result, and the caller owns the result.
//
// A missing face or colour is a broken deployment, not a property of the list, so it stops
// the process (platform/foundation/check.h); both are needed even for an empty list.
//
// Example:
//   auto body = composeExpandedBody(*info.stringListForKey("extendedNotificationData"));
//   contentLabel->setAttributedText(body);

#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/uikit/ns_attributed_string.h"

inline constexpr std::string_view kExpandedBodySeparator = " \u2022 ";
inline constexpr std::string_view kExpandedBodySeparatorColorName = "sunflowerYellowThree";
inline constexpr double kExpandedBodySeparatorFontSize = 17.0;
inline constexpr std::string_view kExpandedBodyItemFontName = "AppleSDGothicNeo-Regular";
inline constexpr double kExpandedBodyItemFontSize = 16.0;
inline constexpr double kExpandedBodyLineHeight = 27.0;

// Never null. The items in list order with a separator between each two; no separator
// before the first or after the last.
[[nodiscard]] std::shared_ptr<platform::NSMutableAttributedString> composeExpandedBody(
    std::span<const std::string_view> items);
