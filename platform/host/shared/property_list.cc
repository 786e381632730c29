// File: platform/host/shared/property_list.cc
//
// The shape check that runs before libplist sees a property list's bytes.

#include "platform/host/shared/property_list.h"

#include "platform/foundation/xml_shape.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kBinaryTrailerBytes = 32;

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

PropertyListShape tooDeep(std::size_t line = 0) {
  return {PropertyListShape::Verdict::kTooDeep, line, {}};
}
PropertyListShape tooMany(std::size_t line = 0) {
  return {PropertyListShape::Verdict::kTooManyElements, line, {}};
}

// The text form, counted by the XML scan with libplist's bounds: its containers (arrays and
// dictionaries) are the levels, every start tag an element. libplist reads the bytes as
// UTF-8 whatever the list declares, so a list in UTF-16 or UTF-32 is handed it decoded, and
// one in an encoding not decoded here is counted as the bytes libplist reads.
PropertyListShape scanXML(std::string_view bytes) {
  static constexpr std::string_view kContainers[] = {"array", "dict"};
  static constexpr XmlShapeLimits kLimits{.maxElements = kMaximumPropertyListElements,
                                          .maxDepth = kMaximumPropertyListDepth,
                                          .levels = kContainers};
  XmlCharacters characters = xmlCharacters(bytes);
  const XmlShape shape = scanXmlShape(characters.text(bytes), kLimits);
  switch (shape.verdict) {
    case XmlShape::Verdict::kTooDeep:
      return tooDeep(shape.line);
    case XmlShape::Verdict::kTooManyElements:
      return tooMany(shape.line);
    case XmlShape::Verdict::kTooManyAttributes:  // not bounded for a property list
    case XmlShape::Verdict::kWithin:
      break;
  }
  PropertyListShape within;
  if (characters.form == XmlCharacters::Form::kDecoded) within.decoded = std::move(characters.utf8);
  return within;
}

// The binary form: the object table walked from the top object, each reference counted
// as often as libplist would copy it (it makes a tree of the references, so an object that
// two arrays share is two nodes), without recursion and without walking a shared object
// twice.
PropertyListShape scanBinary(std::string_view bytes) {
  const PropertyListShape malformed{PropertyListShape::Verdict::kMalformed, 0, {}};
  if (bytes.size() < kBinaryMagic.size() + kBinaryTrailerBytes) return malformed;
  const std::size_t trailer = bytes.size() - kBinaryTrailerBytes;
  const std::size_t offsetWidth = static_cast<unsigned char>(bytes[trailer + 6]);
  const std::size_t referenceWidth = static_cast<unsigned char>(bytes[trailer + 7]);
  const std::uint64_t objectCount = bigEndian(bytes, trailer + 8, 8);
  const std::uint64_t topObject = bigEndian(bytes, trailer + 16, 8);
  const std::uint64_t offsetTable = bigEndian(bytes, trailer + 24, 8);
  if (offsetWidth < 1 || offsetWidth > 8 || referenceWidth < 1 || referenceWidth > 8 ||
      objectCount == 0 || topObject >= objectCount || offsetTable >= trailer ||
      objectCount > (trailer - offsetTable) / offsetWidth) {
    return malformed;
  }
  if (objectCount > kMaximumPropertyListElements) return tooMany();

  const auto count = static_cast<std::size_t>(objectCount);
  // A container's references: where they start and how many there are (a dictionary's keys
  // and values both). Absent for a scalar, or for an object whose bytes do not hold what
  // its marker claims (libplist refuses those; for the shape they count as scalars).
  const auto references = [&](std::size_t object)
      -> std::optional<std::pair<std::size_t, std::uint64_t>> {
    const std::uint64_t offset =
        bigEndian(bytes, static_cast<std::size_t>(offsetTable) + object * offsetWidth, offsetWidth);
    if (offset < kBinaryMagic.size() || offset >= trailer) return std::nullopt;
    std::size_t at = static_cast<std::size_t>(offset);
    const auto marker = static_cast<unsigned char>(bytes[at++]);
    const unsigned type = marker >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) return std::nullopt;
    std::uint64_t size = marker & 0x0F;
    if (size == 0x0F) {
      if (at >= trailer) return std::nullopt;
      const auto sizeMarker = static_cast<unsigned char>(bytes[at++]);
      if ((sizeMarker >> 4) != 0x1) return std::nullopt;
      const std::size_t width = std::size_t{1} << (sizeMarker & 0x0F);
      if (width > 8 || at + width > trailer) return std::nullopt;
      size = bigEndian(bytes, at, width);
      at += width;
    }
    const std::uint64_t total = type == 0xD ? size * 2 : size;
    if (size > trailer || total > (trailer - at) / referenceWidth) return std::nullopt;
    return std::make_pair(at, total);
  };

  enum : std::uint8_t { kNew, kOpen, kDone };
  std::vector<std::uint8_t> state(count, kNew);
  std::vector<std::uint32_t> depthOf(count, 0);     // levels of containers, itself included
  std::vector<std::uint32_t> elementsOf(count, 0);  // nodes of its tree, capped past the bound
  struct Step {
    std::size_t object;
    std::size_t referencesAt;
    std::uint64_t left;
  };
  std::vector<Step> path;
  const auto open = [&](std::size_t object) -> bool {
    if (path.size() >= kMaximumPropertyListDepth + 1) return false;
    state[object] = kOpen;
    const auto refs = references(object);
    depthOf[object] = refs ? 1 : 0;
    elementsOf[object] = 1;
    path.push_back({object, refs ? refs->first : 0, refs ? refs->second : 0});
    return true;
  };
  const auto cap = static_cast<std::uint32_t>(kMaximumPropertyListElements + 1);
  if (!open(static_cast<std::size_t>(topObject))) return tooDeep();
  while (!path.empty()) {
    Step& step = path.back();
    if (step.left == 0) {
      const std::size_t done = step.object;
      state[done] = kDone;
      path.pop_back();
      if (depthOf[done] > kMaximumPropertyListDepth) return tooDeep();
      if (elementsOf[done] > kMaximumPropertyListElements) return tooMany();
      if (!path.empty()) {
        const std::size_t parent = path.back().object;
        depthOf[parent] = std::max(depthOf[parent], depthOf[done] + 1);
        elementsOf[parent] = std::min(cap, elementsOf[parent] + elementsOf[done]);
      }
      continue;
    }
    const std::uint64_t child = bigEndian(bytes, step.referencesAt, referenceWidth);
    step.referencesAt += referenceWidth;
    --step.left;
    if (child >= objectCount) continue;  // libplist refuses it
    const auto index = static_cast<std::size_t>(child);
    if (state[index] == kOpen) return tooDeep();  // a cycle: nested without end
    if (state[index] == kDone) {
      Step& parent = path.back();
      depthOf[parent.object] = std::max(depthOf[parent.object], depthOf[index] + 1);
      elementsOf[parent.object] = std::min(cap, elementsOf[parent.object] + elementsOf[index]);
      if (elementsOf[parent.object] > kMaximumPropertyListElements) return tooMany();
      continue;
    }
    if (!open(index)) return tooDeep();
  }
  return {};
}

}  // namespace

PropertyListShape checkPropertyListShape(std::string_view bytes) {
  if (bytes.starts_with("bplist")) return scanBinary(bytes);
  return scanXML(bytes);
}

std::string PropertyListShape::expected() const {
  switch (verdict) {
    case Verdict::kTooDeep:
      return "a property list nested at most " + std::to_string(kMaximumPropertyListDepth) +
             " levels deep";
    case Verdict::kTooManyElements:
      return "a property list of at most " + std::to_string(kMaximumPropertyListElements) +
             " elements";
    case Verdict::kMalformed:
    case Verdict::kWithin:
      break;
  }
  return {};
}

}  // namespace platform
