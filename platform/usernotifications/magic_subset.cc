#include "platform/usernotifications/magic_subset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

namespace platform {

namespace {

// The parts of libmagic's compiled format that the cut reads (its struct magic, format 18).
constexpr std::size_t kRecordSize = 376;
constexpr std::uint32_t kMagicNumber = 0xF11E041C;
constexpr std::uint32_t kFormatVersion = 18;
constexpr std::size_t kContinuationLevelAt = 0;  // uint16: 0 starts a top-level test
constexpr std::size_t kTypeAt = 6;               // uint8: the test's kind
constexpr std::size_t kValueAt = 32;             // the string a name or use carries
constexpr std::size_t kValueSize = 128;
constexpr std::size_t kMimeTypeAt = 224;
constexpr std::size_t kMimeTypeSize = 80;
constexpr std::uint8_t kIndirect = 41;
constexpr std::uint8_t kName = 45;
constexpr std::uint8_t kUse = 46;

// Records [begin, end): a top-level test and its continuations.
struct Group {
  std::size_t begin;
  std::size_t end;
};

class CompiledDatabase {
 public:
  explicit CompiledDatabase(std::span<const std::byte> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::uint32_t word(std::size_t offset) const {
    std::uint32_t value;
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }

  // Record 0 is the first test; the header comes before it.
  [[nodiscard]] std::span<const std::byte> record(std::size_t index) const {
    return bytes_.subspan((index + 1) * kRecordSize, kRecordSize);
  }
  [[nodiscard]] std::uint16_t continuationLevel(std::size_t index) const {
    std::uint16_t level;
    std::memcpy(&level, record(index).data() + kContinuationLevelAt, sizeof level);
    return level;
  }
  [[nodiscard]] std::uint8_t type(std::size_t index) const {
    return std::to_integer<std::uint8_t>(record(index)[kTypeAt]);
  }
  [[nodiscard]] std::string_view text(std::size_t index, std::size_t at, std::size_t size) const {
    const char* begin = reinterpret_cast<const char*>(record(index).data() + at);
    return {begin, static_cast<std::size_t>(std::find(begin, begin + size, '\0') - begin)};
  }
  [[nodiscard]] std::string_view value(std::size_t index) const {
    return text(index, kValueAt, kValueSize);
  }
  [[nodiscard]] std::string_view mimeType(std::size_t index) const {
    return text(index, kMimeTypeAt, kMimeTypeSize);
  }
  // The named test that a `use` record calls ("^name" calls it with the other byte order).
  [[nodiscard]] std::string_view usedName(std::size_t index) const {
    std::string_view name = value(index);
    if (name.starts_with('^')) name.remove_prefix(1);
    return name;
  }

  [[nodiscard]] std::vector<Group> groups(std::size_t begin, std::size_t end) const {
    std::vector<Group> groups;
    for (std::size_t start = begin; start < end;) {
      std::size_t next = start + 1;
      while (next < end && continuationLevel(next) != 0) ++next;
      groups.push_back({start, next});
      start = next;
    }
    return groups;
  }

 private:
  std::span<const std::byte> bytes_;
};

// Which groups can name one of the wanted types, following the named tests they use.
class Selection {
 public:
  Selection(const CompiledDatabase& database, std::span<const std::string_view> mimeTypes,
            const std::vector<Group>& named)
      : database_(database), mimeTypes_(mimeTypes) {
    for (const Group& group : named) {
      if (database_.type(group.begin) == kName) names_.emplace(database_.value(group.begin), group);
    }
  }

  [[nodiscard]] bool canName(const Group& group) {
    for (std::size_t i = group.begin; i < group.end; ++i) {
      if (database_.type(i) == kIndirect || isWanted(database_.mimeType(i))) return true;
      if (database_.type(i) == kUse && namedCanName(database_.usedName(i))) return true;
    }
    return false;
  }

  // The named groups that `kept` use, directly or through one another, in database order.
  [[nodiscard]] std::vector<Group> namedGroupsUsedBy(const std::vector<Group>& kept) const {
    std::map<std::size_t, Group> reached;  // by first record: the result comes out in order
    std::vector<Group> pending = kept;
    while (!pending.empty()) {
      const Group group = pending.back();
      pending.pop_back();
      for (std::size_t i = group.begin; i < group.end; ++i) {
        if (database_.type(i) != kUse) continue;
        const auto found = names_.find(database_.usedName(i));
        if (found != names_.end() && reached.emplace(found->second.begin, found->second).second) {
          pending.push_back(found->second);
        }
      }
    }
    std::vector<Group> used;
    for (const auto& [begin, group] : reached) used.push_back(group);
    return used;
  }

 private:
  [[nodiscard]] bool isWanted(std::string_view mimeType) const {
    return !mimeType.empty() &&
           std::find(mimeTypes_.begin(), mimeTypes_.end(), mimeType) != mimeTypes_.end();
  }

  [[nodiscard]] bool namedCanName(std::string_view name) {
    const auto known = answers_.find(name);
    if (known != answers_.end()) return known->second;
    const auto found = names_.find(name);
    if (found == names_.end()) return false;
    answers_[name] = false;  // a name that uses itself, on any path, adds nothing
    const bool answer = canName(found->second);
    answers_[name] = answer;
    return answer;
  }

  const CompiledDatabase& database_;
  std::span<const std::string_view> mimeTypes_;
  std::map<std::string_view, Group, std::less<>> names_;
  std::map<std::string_view, bool, std::less<>> answers_;
};

void append(std::vector<std::byte>& out, std::span<const std::byte> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::optional<std::vector<std::byte>> compiledMagicSubset(
    std::span<const std::byte> bytes, std::span<const std::string_view> mimeTypes,
    std::string* failure) {
  const CompiledDatabase database(bytes);
  if (bytes.size() < kRecordSize || bytes.size() % kRecordSize != 0) {
    *failure = "its size (" + std::to_string(bytes.size()) + " bytes) is not a whole number of " +
               std::to_string(kRecordSize) + "-byte records";
    return std::nullopt;
  }
  if (database.word(0) != kMagicNumber) {
    *failure = "it does not start with the compiled database's magic number "
               "(or is in the other byte order)";
    return std::nullopt;
  }
  if (database.word(4) != kFormatVersion) {
    *failure = "it is of format " + std::to_string(database.word(4)) + ", not " +
               std::to_string(kFormatVersion);
    return std::nullopt;
  }
  const std::size_t tests = database.word(8);
  const std::size_t named = database.word(12);
  if (bytes.size() / kRecordSize != 1 + tests + named) {
    *failure = "its header counts " + std::to_string(tests) + " + " + std::to_string(named) +
               " records, but it holds " + std::to_string(bytes.size() / kRecordSize - 1);
    return std::nullopt;
  }

  Selection selection(database, mimeTypes, database.groups(tests, tests + named));
  std::vector<Group> kept;
  for (const Group& group : database.groups(0, tests)) {
    if (selection.canName(group)) kept.push_back(group);
  }
  const std::vector<Group> used = selection.namedGroupsUsedBy(kept);

  const auto records = [](const std::vector<Group>& groups) {
    std::size_t count = 0;
    for (const Group& group : groups) count += group.end - group.begin;
    return static_cast<std::uint32_t>(count);
  };
  std::vector<std::byte> out(bytes.begin(), bytes.begin() + kRecordSize);
  const std::uint32_t counts[] = {records(kept), records(used)};
  std::memcpy(out.data() + 8, counts, sizeof counts);
  for (const auto& groups : {std::cref(kept), std::cref(used)}) {
    for (const Group& group : groups.get()) {
      append(out, bytes.subspan((group.begin + 1) * kRecordSize,
                                (group.end - group.begin) * kRecordSize));
    }
  }
  return out;
}

}  // namespace platform
