// File: platform/uikit/ns_attributed_string.cc

#include "platform/uikit/ns_attributed_string.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

template <class T>
bool sameValue(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (a == b) return true;
  return a != nullptr && b != nullptr && a->isEqual(*b);
}

bool sameAttributes(const std::shared_ptr<const NSAttributeDictionary>& a,
                    const std::shared_ptr<const NSAttributeDictionary>& b) {
  // The composer hands the same dictionary to every item, so identity is the usual case.
  return a == b || *a == *b;
}

}  // namespace

std::size_t NSAttributeDictionary::count() const {
  return (font ? 1u : 0u) + (foregroundColor ? 1u : 0u) + (paragraphStyle ? 1u : 0u);
}

std::vector<NSAttributedStringKey> NSAttributeDictionary::allKeys() const {
  std::vector<NSAttributedStringKey> keys;
  if (font) keys.push_back(NSFontAttributeName);
  if (foregroundColor) keys.push_back(NSForegroundColorAttributeName);
  if (paragraphStyle) keys.push_back(NSParagraphStyleAttributeName);
  return keys;
}

bool operator==(const NSAttributeDictionary& a, const NSAttributeDictionary& b) {
  return sameValue(a.font, b.font) && sameValue(a.foregroundColor, b.foregroundColor) &&
         sameValue(a.paragraphStyle, b.paragraphStyle);
}

NSAttributedString::NSAttributedString(std::string string)
    : NSAttributedString(std::move(string), NSAttributeDictionary{}) {}

NSAttributedString::NSAttributedString(std::string string, const NSAttributeDictionary& attributes)
    : string_(std::move(string)) {
  if (!string_.empty()) {
    runs_.push_back(
        {{0, string_.size()}, std::make_shared<const NSAttributeDictionary>(attributes)});
  }
}

NSAttributedString::NSAttributedString(std::string string,
                                       std::shared_ptr<const NSAttributeDictionary> attributes)
    : string_(std::move(string)) {
  if (string_.empty()) return;
  if (attributes == nullptr) attributes = std::make_shared<const NSAttributeDictionary>();
  runs_.push_back({{0, string_.size()}, std::move(attributes)});
}

NSAttributeDictionary NSAttributedString::attributesAtIndex(std::size_t location,
                                                            NSRange* effectiveRange) const {
  if (location >= string_.size()) {
    if (effectiveRange != nullptr) *effectiveRange = {NSNotFound, 0};
    return {};
  }
  // The first run that ends after `location`; runs cover the text, so there is one.
  const auto run = std::ranges::upper_bound(
      runs_, location, std::less<>{},
      [](const NSAttributeRun& r) { return r.range.location + r.range.length; });
  if (effectiveRange != nullptr) *effectiveRange = run->range;
  return *run->attributes;
}

void NSAttributedString::enumerateAttributesInRange(
    NSRange range,
    const std::function<void(const NSAttributeDictionary&, NSRange, bool*)>& block) const {
  const std::size_t begin = std::min(range.location, string_.size());
  const std::size_t end = begin + std::min(range.length, string_.size() - begin);
  if (begin == end) return;
  bool stop = false;
  for (const NSAttributeRun& run : runs_) {
    const std::size_t runEnd = run.range.location + run.range.length;
    if (runEnd <= begin) continue;
    if (run.range.location >= end) break;
    const std::size_t clippedBegin = std::max(run.range.location, begin);
    const std::size_t clippedEnd = std::min(runEnd, end);
    block(*run.attributes, NSRange{clippedBegin, clippedEnd - clippedBegin}, &stop);
    if (stop) break;
  }
}

bool NSAttributedString::isEqualToAttributedString(const NSAttributedString& other) const {
  // Runs are maximal on both sides, so equal text with equal attributes has equal runs.
  return string_ == other.string_ &&
         std::ranges::equal(
             runs_, other.runs_, [](const NSAttributeRun& a, const NSAttributeRun& b) {
               return a.range == b.range && sameAttributes(a.attributes, b.attributes);
             });
}

void NSAttributedString::appendContents(std::string_view string,
                                        std::span<const NSAttributeRun> runs) {
  const std::size_t offset = string_.size();
  string_.append(string);
  for (const NSAttributeRun& run : runs) {
    if (!runs_.empty() && sameAttributes(runs_.back().attributes, run.attributes)) {
      runs_.back().range.length += run.range.length;
    } else {
      runs_.push_back({{offset + run.range.location, run.range.length}, run.attributes});
    }
  }
}

void NSMutableAttributedString::appendAttributedString(const NSAttributedString& other) {
  if (&other == this) {
    // Appending to itself would read the runs while they grow; work from a copy.
    const std::string string = string_;
    const std::vector<NSAttributeRun> runs = runs_;
    appendContents(string, runs);
    return;
  }
  appendContents(other.string(), other.attributeRuns());
}

}  // namespace platform
