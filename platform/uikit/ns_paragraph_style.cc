// File: platform/uikit/ns_paragraph_style.cc

#include "platform/uikit/ns_paragraph_style.h"

#include <cmath>

namespace platform {
namespace {

double nonNegativeLength(double value) { return std::isfinite(value) && value > 0.0 ? value : 0.0; }

}  // namespace

std::shared_ptr<NSParagraphStyle> NSParagraphStyle::defaultParagraphStyle() {
  return std::make_shared<NSParagraphStyle>();
}

std::shared_ptr<NSMutableParagraphStyle> NSParagraphStyle::mutableCopy() const {
  auto copy = std::make_shared<NSMutableParagraphStyle>();
  copy->settings_ = settings_;
  return copy;
}

bool NSParagraphStyle::isEqual(const NSParagraphStyle& other) const {
  return settings_ == other.settings_;
}

bool NSParagraphStyle::isDefault() const { return settings_ == Settings{}; }

void NSMutableParagraphStyle::setLineSpacing(double value) {
  settings_.lineSpacing = nonNegativeLength(value);
}
void NSMutableParagraphStyle::setParagraphSpacing(double value) {
  settings_.paragraphSpacing = nonNegativeLength(value);
}
void NSMutableParagraphStyle::setFirstLineHeadIndent(double value) {
  settings_.firstLineHeadIndent = nonNegativeLength(value);
}
void NSMutableParagraphStyle::setHeadIndent(double value) {
  settings_.headIndent = nonNegativeLength(value);
}
void NSMutableParagraphStyle::setMinimumLineHeight(double value) {
  settings_.minimumLineHeight = nonNegativeLength(value);
}
void NSMutableParagraphStyle::setMaximumLineHeight(double value) {
  settings_.maximumLineHeight = nonNegativeLength(value);
}
void NSMutableParagraphStyle::setLineHeightMultiple(double value) {
  settings_.lineHeightMultiple = nonNegativeLength(value);
}
void NSMutableParagraphStyle::setParagraphSpacingBefore(double value) {
  settings_.paragraphSpacingBefore = nonNegativeLength(value);
}

}  // namespace platform
