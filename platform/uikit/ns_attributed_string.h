// File: platform/uikit/ns_attributed_string.h
//
// NSAttributedString and NSMutableAttributedString: text whose characters carry
// attributes (a font, a foreground colour, a paragraph style). The extension builds one
// with initWithString:attributes: and appendAttributedString:; the host's label, renderer
// and result writer read it back as maximal runs of equal attributes.
//
// Indexing: the text is UTF-8 and every index, length and range here counts UTF-8 bytes
// (on the device they count UTF-16 units). A run never splits a character, because runs
// only ever start where an appended text started.
//
// Runs: the string keeps its attributes as a list of runs, each a byte range with a shared,
// immutable attribute dictionary. Neighbouring runs always have different attributes
// (appending merges a run into the last one when their attributes are equal), so every
// stored run is a maximal run and an empty string has none. Appending costs the length of
// the appended text plus its number of runs, amortised: composing n texts is linear in n.
//
// Values in a dictionary are shared, not copied, as in the framework: a paragraph style
// must not be changed once text uses it.
//
// Thread contract: not thread-safe; a string may be read from several threads once no one
// changes it.
//
// Example:
//   platform::NSAttributeDictionary style{.font = font, .foregroundColor = color};
//   auto text = std::make_shared<platform::NSMutableAttributedString>("", style);
//   text->appendAttributedString(platform::NSAttributedString("A", style));

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_object.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_font.h"

namespace platform {

// The framework's attribute keys, with its own values.
using NSAttributedStringKey = std::string_view;
inline constexpr NSAttributedStringKey NSFontAttributeName = "NSFont";
inline constexpr NSAttributedStringKey NSForegroundColorAttributeName = "NSColor";
inline constexpr NSAttributedStringKey NSParagraphStyleAttributeName = "NSParagraphStyle";

inline constexpr std::size_t NSNotFound = static_cast<std::size_t>(-1);

struct NSRange {
  std::size_t location = 0;
  std::size_t length = 0;
  friend bool operator==(const NSRange&, const NSRange&) = default;
};

// An attribute dictionary over the three keys above; a null member is a key that is not
// set. Equality compares values (fonts, colours and styles by isEqual), not objects.
struct NSAttributeDictionary {
  std::shared_ptr<const UIFont> font = nullptr;              // NSFontAttributeName
  std::shared_ptr<const UIColor> foregroundColor = nullptr;  // NSForegroundColorAttributeName
  std::shared_ptr<const NSParagraphStyle> paragraphStyle =
      nullptr;  // NSParagraphStyleAttributeName

  // The number of keys set.
  [[nodiscard]] std::size_t count() const;
  // The keys set, in the order above.
  [[nodiscard]] std::vector<NSAttributedStringKey> allKeys() const;

  friend bool operator==(const NSAttributeDictionary& a, const NSAttributeDictionary& b);
};

// One maximal run: its byte range and its attributes (never null).
struct NSAttributeRun {
  NSRange range;
  std::shared_ptr<const NSAttributeDictionary> attributes;
};

class NSAttributedString : public NSObject {
 public:
  // initWithString: the text with no attributes.
  explicit NSAttributedString(std::string string = {});
  // initWithString:attributes: every character of `string` carries `attributes`. An empty
  // string holds no run, so its attributes are not kept.
  NSAttributedString(std::string string, const NSAttributeDictionary& attributes);
  // The same, sharing `attributes` (null reads as no attributes) instead of copying it: a
  // caller that styles many texts alike makes the dictionary once.
  NSAttributedString(std::string string, std::shared_ptr<const NSAttributeDictionary> attributes);

  const std::string& string() const { return string_; }
  // In UTF-8 bytes.
  std::size_t length() const { return string_.size(); }

  // attributesAtIndex:effectiveRange: the attributes of the character at byte `location`,
  // with the maximal run holding it in `effectiveRange` if given. A location at or past
  // the end gives an empty dictionary and {NSNotFound, 0}.
  [[nodiscard]] NSAttributeDictionary attributesAtIndex(std::size_t location,
                                                        NSRange* effectiveRange) const;

  // enumerateAttributesInRange:options:usingBlock: calls `block` once per maximal run
  // that overlaps `range` (clipped to it and to the string), in order; the block may set
  // *stop to end early.
  void enumerateAttributesInRange(
      NSRange range,
      const std::function<void(const NSAttributeDictionary& attributes, NSRange range, bool* stop)>&
          block) const;

  // Every maximal run, in order; for the host's renderer and result writer.
  std::span<const NSAttributeRun> attributeRuns() const { return runs_; }

  // isEqualToAttributedString: same characters and same attributes everywhere.
  [[nodiscard]] bool isEqualToAttributedString(const NSAttributedString& other) const;

 protected:
  // Appends characters and runs, merging the first appended run into the last one when
  // their attributes are equal.
  void appendContents(std::string_view string, std::span<const NSAttributeRun> runs);

  std::string string_;
  // Maximal runs covering string_ exactly; neighbours have unequal attributes.
  std::vector<NSAttributeRun> runs_;
};

class NSMutableAttributedString final : public NSAttributedString {
 public:
  using NSAttributedString::NSAttributedString;

  // appendAttributedString: copies `other`'s characters and their attributes to the end.
  // `other` may be this string itself.
  void appendAttributedString(const NSAttributedString& other);
};

}  // namespace platform
