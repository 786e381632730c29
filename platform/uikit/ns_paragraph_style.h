// File: platform/uikit/ns_paragraph_style.h
//
// NSParagraphStyle and NSMutableParagraphStyle: the paragraph settings of attributed text
// (alignment, line heights, spacing, line breaking). A new style has the framework's
// defaults (NSParagraphStyle::defaultParagraphStyle); NSMutableParagraphStyle adds the
// setters. Two styles are equal (isEqual) when every setting agrees.
//
// NSLineBreakMode and NSTextAlignment are the framework's enumerations with its raw
// values (UILabel's lineBreakMode uses the same one: 4 truncates at the tail).
//
// Callers: the content extension's composer; the host's renderer and result writer. Not
// thread-safe: a style is built on one thread and then only read.
//
// Example:
//   auto style = std::make_shared<platform::NSMutableParagraphStyle>();
//   style->setMinimumLineHeight(27.0);
//   style->setMaximumLineHeight(27.0);

#pragma once

#include <memory>

#include "platform/foundation/ns_object.h"

namespace platform {

class NSMutableParagraphStyle;

enum NSLineBreakMode : long {
  NSLineBreakByWordWrapping = 0,
  NSLineBreakByCharWrapping = 1,
  NSLineBreakByClipping = 2,
  NSLineBreakByTruncatingHead = 3,
  NSLineBreakByTruncatingTail = 4,
  NSLineBreakByTruncatingMiddle = 5,
};

// The raw values of iOS (which differ from macOS for centre and right).
enum NSTextAlignment : long {
  NSTextAlignmentLeft = 0,
  NSTextAlignmentCenter = 1,
  NSTextAlignmentRight = 2,
  NSTextAlignmentJustified = 3,
  NSTextAlignmentNatural = 4,
};

enum NSWritingDirection : long {
  NSWritingDirectionNatural = -1,
  NSWritingDirectionLeftToRight = 0,
  NSWritingDirectionRightToLeft = 1,
};

class NSParagraphStyle : public NSObject {
 public:
  // Every setting at the framework's default.
  NSParagraphStyle() = default;

  // A new style with every setting at its default (the framework's shared default style).
  [[nodiscard]] static std::shared_ptr<NSParagraphStyle> defaultParagraphStyle();

  // A mutable style with the same settings (for use as a starting point).
  [[nodiscard]] std::shared_ptr<NSMutableParagraphStyle> mutableCopy() const;

  double lineSpacing() const { return settings_.lineSpacing; }
  double paragraphSpacing() const { return settings_.paragraphSpacing; }
  NSTextAlignment alignment() const { return settings_.alignment; }
  double firstLineHeadIndent() const { return settings_.firstLineHeadIndent; }
  double headIndent() const { return settings_.headIndent; }
  double tailIndent() const { return settings_.tailIndent; }
  NSLineBreakMode lineBreakMode() const { return settings_.lineBreakMode; }
  // 0 means no limit.
  double minimumLineHeight() const { return settings_.minimumLineHeight; }
  double maximumLineHeight() const { return settings_.maximumLineHeight; }
  NSWritingDirection baseWritingDirection() const { return settings_.baseWritingDirection; }
  double lineHeightMultiple() const { return settings_.lineHeightMultiple; }
  double paragraphSpacingBefore() const { return settings_.paragraphSpacingBefore; }
  float hyphenationFactor() const { return settings_.hyphenationFactor; }
  bool allowsDefaultTighteningForTruncation() const {
    return settings_.allowsDefaultTighteningForTruncation;
  }

  [[nodiscard]] bool isEqual(const NSParagraphStyle& other) const;
  // Whether every setting is still at its default.
  [[nodiscard]] bool isDefault() const;

 protected:
  struct Settings {
    double lineSpacing = 0.0;
    double paragraphSpacing = 0.0;
    NSTextAlignment alignment = NSTextAlignmentNatural;
    double firstLineHeadIndent = 0.0;
    double headIndent = 0.0;
    double tailIndent = 0.0;
    NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping;
    double minimumLineHeight = 0.0;
    double maximumLineHeight = 0.0;
    NSWritingDirection baseWritingDirection = NSWritingDirectionNatural;
    double lineHeightMultiple = 0.0;
    double paragraphSpacingBefore = 0.0;
    float hyphenationFactor = 0.0f;
    bool allowsDefaultTighteningForTruncation = false;
    friend bool operator==(const Settings&, const Settings&) = default;
  };

  Settings settings_;
};

class NSMutableParagraphStyle final : public NSParagraphStyle {
 public:
  NSMutableParagraphStyle() = default;

  // Lengths are in points. These lengths cannot be negative: a negative or non-finite
  // value becomes 0, so that layout never sees one.
  void setLineSpacing(double value);
  void setParagraphSpacing(double value);
  void setAlignment(NSTextAlignment value) { settings_.alignment = value; }
  void setFirstLineHeadIndent(double value);
  void setHeadIndent(double value);
  void setTailIndent(double value) { settings_.tailIndent = value; }
  void setLineBreakMode(NSLineBreakMode value) { settings_.lineBreakMode = value; }
  void setMinimumLineHeight(double value);
  void setMaximumLineHeight(double value);
  void setBaseWritingDirection(NSWritingDirection value) { settings_.baseWritingDirection = value; }
  void setLineHeightMultiple(double value);
  void setParagraphSpacingBefore(double value);
  void setHyphenationFactor(float value) { settings_.hyphenationFactor = value; }
  void setAllowsDefaultTighteningForTruncation(bool value) {
    settings_.allowsDefaultTighteningForTruncation = value;
  }

 private:
  friend class NSParagraphStyle;  // mutableCopy copies the settings in.
};

}  // namespace platform
