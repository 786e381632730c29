#include "platform/uikit/ui_label.h"

namespace platform {

void UILabel::setText(std::optional<std::string> text) {
  text_ = std::move(text);
  attributedText_.reset();
}

void UILabel::setAttributedText(const std::shared_ptr<const NSAttributedString>& text) {
  if (!text) {
    attributedText_.reset();
    text_.reset();
    return;
  }
  // A copy, as UIKit's property is: the caller may go on changing a mutable string it
  // handed over, and the label must keep showing what it was given.
  auto copy = std::make_shared<NSMutableAttributedString>();
  copy->appendAttributedString(*text);
  text_ = copy->string();
  attributedText_ = std::move(copy);
}

void UILabel::setFont(std::shared_ptr<const UIFont> font) {
  font_ = font ? std::move(font) : UIFont::systemFontOfSize(kUIFontDefaultSize);
}

void UILabel::setTextColor(std::shared_ptr<const UIColor> color) {
  textColor_ = color ? std::move(color) : UIColor::colorWithRed(0.0, 0.0, 0.0, 1.0);
}

}  // namespace platform
