// File: platform/uikit/ui_label.h
//
// UILabel: a view that shows one text, plain or attributed. As in UIKit the two forms
// replace each other: setText drops any attributed text, and setAttributedText makes the
// plain text the attributed text's string. attributedText is null while the label holds
// plain text only, so that the host's record can tell the two apart.
//
// The label's font and textColor draw the plain text, and the runs of an attributed text
// that do not set a font or colour of their own. numberOfLines and lineBreakMode say how
// the text is fitted into the frame; the host's renderer follows them.
//
// Callers: the interface-file loader, the content extension inside the host's calls, the
// host's result writer and renderer. Main thread only, like every view.
//
// Example:
//   label->setAttributedText(composeExpandedBody(items));
//   label->setLineBreakMode(platform::NSLineBreakByTruncatingTail);

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/uikit/ns_attributed_string.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_view.h"

namespace platform {

class UILabel : public UIView {
 public:
  // A label with no text, the system font at 17 points, black text, one line, truncated
  // at the tail: UIKit's defaults.
  UILabel() = default;
  explicit UILabel(CGRect frame) : UIView(frame) {}

  std::string_view className() const override { return "UILabel"; }

  // Absent until a text is set. For an attributed label, the attributed text's string.
  const std::optional<std::string>& text() const { return text_; }
  // Replaces whatever the label showed with the plain text (absent clears it).
  void setText(std::optional<std::string> text);

  // Null while the label holds plain text only (or nothing).
  const std::shared_ptr<const NSAttributedString>& attributedText() const {
    return attributedText_;
  }
  // Keeps a copy of `text` (changing the caller's object later does not change the label)
  // and sets the plain text to its string; null clears both.
  void setAttributedText(const std::shared_ptr<const NSAttributedString>& text);

  // Never null.
  const std::shared_ptr<const UIFont>& font() const { return font_; }
  // Null restores the default, the system font at 17 points.
  void setFont(std::shared_ptr<const UIFont> font);

  // Never null.
  const std::shared_ptr<const UIColor>& textColor() const { return textColor_; }
  // Null restores the default, black.
  void setTextColor(std::shared_ptr<const UIColor> color);

  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }

  // The most lines the text takes; 0 means as many as the frame holds.
  long numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(long lines) { numberOfLines_ = lines < 0 ? 0 : lines; }

  // Whether the text shrinks to fit its width (Interface Builder's adjustsFontSizeToFit);
  // recorded as set, the host's renderer draws at the font's own size.
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSizeToFitWidth_ = adjusts; }

  NSTextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(NSTextAlignment alignment) { textAlignment_ = alignment; }

 private:
  std::optional<std::string> text_;
  std::shared_ptr<const NSAttributedString> attributedText_;
  std::shared_ptr<const UIFont> font_ = UIFont::systemFontOfSize(kUIFontDefaultSize);
  std::shared_ptr<const UIColor> textColor_ = UIColor::colorWithRed(0.0, 0.0, 0.0, 1.0);
  NSLineBreakMode lineBreakMode_ = NSLineBreakByTruncatingTail;
  long numberOfLines_ = 1;
  bool adjustsFontSizeToFitWidth_ = false;
  NSTextAlignment textAlignment_ = NSTextAlignmentNatural;
};

}  // namespace platform
