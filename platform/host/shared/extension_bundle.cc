/*
 * Turns an extension's Info.plist into an NSExtensionBundle, or into the first error met.
 * readExtensionBundle checks the shape of the bytes before libplist parses them, refuses a root
 * that is no dictionary or holds NUL characters, and then reads keys through one InfoPlistReader.
 * The reader records a fault and lets reading go on, so an absent value can mean a missing key or
 * a fault, and failed() must be asked before the result is used. Helpers for the extension
 * attributes and App Transport Security share that reader; the containing app's name is read apart
 * from it, and trouble there is not an error.
 */
#include "platform/host/shared/extension_bundle.h"

#include <plist/plist.h>

#include <cctype>
#include <system_error>
#include <vector>

#include "platform/foundation/file_fault.h"

#include "platform/foundation/ascii_case.h"
#include "platform/host/shared/file_bytes.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/property_list.h"
#include "platform/host/shared/xml_fault_place.h"

namespace platform {
namespace {

// An Info.plist is a few kilobytes; anything near this is not one.
constexpr std::size_t kMaximumInfoPlistBytes = 1 << 20;

// Worded like the `expected` texts, so that failUnexpected can set what was found beside what was
// wanted. Kinds not listed, such as PLIST_UID, end in the default.
std::string_view typeName(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN:
      return "a boolean";
    case PLIST_UINT:
      return "an integer";
    case PLIST_REAL:
      return "a real number";
    case PLIST_STRING:
      return "a string";
    case PLIST_ARRAY:
      return "an array";
    case PLIST_DICT:
      return "a dictionary";
    case PLIST_DATE:
      return "a date";
    case PLIST_DATA:
      return "data";
    default:
      return "a value of another kind";
  }
}

// Reads typed keys out of the plist and turns the first fault into the bundle's error,
// naming the file and the key path ("NSExtension > NSExtensionPrincipalClass").
class InfoPlistReader {
 public:
  explicit InfoPlistReader(const std::filesystem::path& file) : file_(file.string()) {}

  const std::string& file() const { return file_; }
  bool failed() const { return error_.has_value(); }
  // The first fault; only once failed().
  const HostError& error() const { return *error_; }

  // Keeps the first fault and drops later ones, so several keys can be read in a row with one
  // failed() check after them.
  bool fail(FileFault fault) {
    if (!error_) error_ = HostError::of(HostInput::kBundle, std::move(fault));
    return false;
  }
  // At `keyPath` the file holds `node` where `expected` must be.
  bool failUnexpected(std::string keyPath, std::string_view expected, plist_t node) {
    return fail(FileFault::unexpected(file_, std::move(keyPath), expected, typeName(node)));
  }

  // The value under `key` of `dict` if it has `type`; null if absent; a fault otherwise.
  plist_t item(plist_t dict, const char* key, plist_type type, const std::string& keyPath,
               std::string_view expected) {
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr) return nullptr;
    if (plist_get_node_type(node) != type) {
      failUnexpected(keyPath, expected, node);
      return nullptr;
    }
    // The node still belongs to the dictionary's tree: it is not freed here and must not be used
    // after the tree is gone.
    return node;
  }

  std::optional<std::string> string(plist_t dict, const char* key, const std::string& keyPath) {
    plist_t node = item(dict, key, PLIST_STRING, keyPath, "a string");
    if (node == nullptr) return std::nullopt;
    // Starts at 0 so that the empty literal standing in for a null text is paired with no bytes.
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return std::string(text == nullptr ? "" : text, static_cast<std::size_t>(length));
  }

  // A boolean key. The frameworks read these keys with boolValue, which takes a string too
  // (apps in the wild write <string>YES</string>): such a string is read as NSString's
  // boolValue reads it, with a note for the bundle's developer.
  std::optional<bool> boolean(plist_t dict, const char* key, const std::string& keyPath) {
    // Looked up directly first, because item() would record a string as a fault. An absent key
    // falls through to item(), which gives no value and no fault.
    plist_t node = plist_dict_get_item(dict, key);
    if (node != nullptr && plist_get_node_type(node) == PLIST_STRING) {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      const std::string_view value(text == nullptr ? "" : text, static_cast<std::size_t>(length));
      const bool read = stringBoolValue(value);
      // The note quotes at most 40 bytes of the value: a string of 50 shows its first 40 and then
      // "...".
      notes_.push_back(file_ + ": " + keyPath + ": a string where a boolean belongs; \"" +
                       std::string(value.substr(0, 40)) + (value.size() > 40 ? "..." : "") +
                       "\" is read as " + (read ? "YES" : "NO") + ", as boolValue reads it");
      return read;
    }
    // What is neither a string nor a boolean becomes a fault here.
    node = item(dict, key, PLIST_BOOLEAN, keyPath, "a boolean");
    if (node == nullptr) return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
  }

  // Moves the notes out and so belongs after the last boolean() call; a note added later would not
  // be in the result.
  std::vector<std::string> takeNotes() { return std::move(notes_); }

 private:
  const std::string file_;
  std::optional<HostError> error_;
  std::vector<std::string> notes_;
};

}  // namespace

// The first character after leading whitespace decides and the rest is not looked at: " Yes",
// "true" and "1" give true, while "No", "0" and an empty string give false.
bool stringBoolValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                              text[at] == '\r' || text[at] == '\v' || text[at] == '\f')) {
    ++at;
  }
  // Empty or all-blank text stops here, before text[at] would read past the end.
  if (at == text.size()) return false;
  const char first = text[at];
  return first == 'Y' || first == 'y' || first == 'T' || first == 't' ||
         (first >= '1' && first <= '9');
}

namespace {

// Brings a domain to one spelling: "Example.COM." becomes "example.com". A name made of dots alone
// becomes empty, which the caller has to expect.
std::string lowerCaseDomain(std::string domain) {
  domain = asciiLowerCase(domain);
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  return domain;
}

// Without the NSAppTransportSecurity dictionary the policy keeps its defaults. Faults stay in the
// reader, and the policy may then be half filled, so the caller must ask failed() before using it.
void readTransportSecurity(InfoPlistReader& reader, plist_t root, TransportSecurityPolicy& policy) {
  const std::string ats = "NSAppTransportSecurity";
  plist_t dict = reader.item(root, ats.c_str(), PLIST_DICT, ats, "a dictionary");
  if (dict == nullptr) return;
  bool arbitrary = reader.boolean(dict, "NSAllowsArbitraryLoads", ats + " > NSAllowsArbitraryLoads")
                       .value_or(false);
  // As on the device since iOS 10: any of the finer-grained keys makes NSAllowsArbitraryLoads
  // count for nothing, so that a bundle written for both old and new systems is not more
  // permissive on the new one than its author meant.
  for (const char* finer : {"NSAllowsArbitraryLoadsForMedia", "NSAllowsArbitraryLoadsInWebContent",
                            "NSAllowsLocalNetworking"}) {
    // Presence is what counts, not the value: NSAllowsArbitraryLoads true beside
    // NSAllowsLocalNetworking false still ends as false.
    if (plist_dict_get_item(dict, finer) != nullptr) arbitrary = false;
  }
  policy.allowsArbitraryLoads = arbitrary;

  const std::string domainsPath = ats + " > NSExceptionDomains";
  plist_t domains =
      reader.item(dict, "NSExceptionDomains", PLIST_DICT, domainsPath, "a dictionary");
  if (domains == nullptr) return;
  forEachDictionaryItem(domains, [&](const std::string& domain, plist_t value) {
    const std::string entryPath = domainsPath + " > " + domain;
    if (plist_get_node_type(value) != PLIST_DICT) {
      reader.failUnexpected(entryPath, "a dictionary", value);
      return false;
    }
    TransportSecurityPolicy::ExceptionDomain exception;
    exception.domain = lowerCaseDomain(domain);
    exception.allowsInsecureHTTPLoads =
        reader
            .boolean(value, "NSExceptionAllowsInsecureHTTPLoads",
                     entryPath + " > NSExceptionAllowsInsecureHTTPLoads")
            .value_or(false);
    exception.includesSubdomains =
        reader.boolean(value, "NSIncludesSubdomains", entryPath + " > NSIncludesSubdomains")
            .value_or(false);
    // value_or(false) hides a flag of the wrong type, so the reader is asked before the entry is
    // added.
    if (reader.failed()) return false;
    // A key that lowerCaseDomain reduced to nothing gets no entry.
    if (!exception.domain.empty()) policy.exceptionDomains.push_back(std::move(exception));
    return true;
  });
}

// The attributes are optional, and without them the bundle's fields stay as they were. Faults are
// left in the reader for readExtensionBundle to find.
void readExtensionAttributes(InfoPlistReader& reader, plist_t extension,
                             NSExtensionBundle& bundle) {
  const std::string path = "NSExtension > NSExtensionAttributes";
  plist_t attributes =
      reader.item(extension, "NSExtensionAttributes", PLIST_DICT, path, "a dictionary");
  if (attributes == nullptr) return;

  const std::string categoryPath = path + " > UNNotificationExtensionCategory";
  if (plist_t category = plist_dict_get_item(attributes, "UNNotificationExtensionCategory")) {
    if (plist_get_node_type(category) == PLIST_STRING) {
      // The node was just seen to be a string, so string() returns a value and the dereference
      // holds.
      bundle.notificationCategories.push_back(
          *reader.string(attributes, "UNNotificationExtensionCategory", categoryPath));
    } else if (plist_get_node_type(category) == PLIST_ARRAY) {
      std::uint32_t count = plist_array_get_size(category);
      for (std::uint32_t i = 0; i < count; ++i) {
        plist_t element = plist_array_get_item(category, i);
        if (plist_get_node_type(element) != PLIST_STRING) {
          // Items count from 0 in the key path: a bad third element is named "item 2". The two
          // before it are already in the bundle, which does no harm because readExtensionBundle
          // returns the error instead of the bundle.
          reader.failUnexpected(categoryPath + " > item " + std::to_string(i), "a string",
                                element);
          return;
        }
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(element, &length);
        bundle.notificationCategories.emplace_back(text == nullptr ? "" : text,
                                                   static_cast<std::size_t>(length));
      }
    } else {
      reader.failUnexpected(categoryPath, "a string or an array of strings", category);
      return;
    }
  }

  if (plist_t ratio =
          plist_dict_get_item(attributes, "UNNotificationExtensionInitialContentSizeRatio")) {
    // Xcode writes it as <real>, a hand-edited file may hold <integer>.
    if (plist_get_node_type(ratio) == PLIST_REAL) {
      double value = 0;
      plist_get_real_val(ratio, &value);
      bundle.initialContentSizeRatio = value;
    } else if (plist_get_node_type(ratio) == PLIST_UINT) {
      std::uint64_t value = 0;
      plist_get_uint_val(ratio, &value);
      bundle.initialContentSizeRatio = static_cast<double>(value);
    } else {
      // Reading goes on after this fault; fail() keeps it ahead of one the next key might add.
      reader.failUnexpected(path + " > UNNotificationExtensionInitialContentSizeRatio",
                            "a number", ratio);
    }
  }
  bundle.defaultContentHidden =
      reader
          .boolean(attributes, "UNNotificationExtensionDefaultContentHidden",
                   path + " > UNNotificationExtensionDefaultContentHidden")
          .value_or(false);
}

// The display name of the app that holds the extension in `directory`, if the bundle sits
// in an app's PlugIns folder and the app's Info.plist gives one.
std::optional<std::string> containingAppName(const std::filesystem::path& directory) {
  // Purely textual: "." and ".." are folded without touching the disk, and symbolic links are not
  // followed.
  const std::filesystem::path bundle = directory.lexically_normal();
  // With a trailing slash the filename is empty and the first parent_path() removes just the
  // slash: "A.app/PlugIns/E.appex/" becomes "A.app/PlugIns/E.appex", and the second step gives
  // "A.app/PlugIns". Without this the folder would be taken for E.appex and the app not found.
  const std::filesystem::path plugIns =
      (bundle.has_filename() ? bundle : bundle.parent_path()).parent_path();
  if (plugIns.filename() != "PlugIns" || plugIns.parent_path().extension() != ".app") {
    return std::nullopt;
  }
  FileBytes file =
      readFileBytes(plugIns.parent_path() / "Info.plist", kMaximumInfoPlistBytes, false);
  // Unlike the extension's own Info.plist, a missing, oversized or broken one here is no error:
  // the function gives no name and the caller falls back to the extension's.
  if (file.error != 0 || file.tooLarge || file.bytes.empty()) return std::nullopt;
  const PropertyListShape shape = checkPropertyListShape(file.bytes);
  if (!shape.within()) return std::nullopt;
  const std::string_view counted = shape.text(file.bytes);
  plist_t parsed = nullptr;
  // The file was limited to 1 << 20 = 1048576 bytes, so the size fits the 32 bits libplist takes.
  plist_from_memory(counted.data(), static_cast<std::uint32_t>(counted.size()), &parsed);
  PlistHandle root(parsed);
  if (root == nullptr || plist_get_node_type(parsed) != PLIST_DICT || holdsNulCharacter(parsed)) {
    return std::nullopt;
  }
  // The display name is preferred to the bundle name. An empty string or a value of another type
  // is passed over, so an empty CFBundleDisplayName still lets CFBundleName answer.
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    plist_t node = plist_dict_get_item(parsed, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) continue;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text != nullptr && length > 0) return std::string(text, static_cast<std::size_t>(length));
  }
  return std::nullopt;
}

}  // namespace

HostResult<std::filesystem::path> NSExtensionBundleDirectory() {
  std::error_code ec;
  // On Linux this link names the running executable whatever the working directory or argv[0], so
  // the bundle is found however the program was started.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    // Without it the bundle cannot be found: the executable's directory is the bundle.
    return HostError::of(HostInput::kBundle, FileFault::unreadable("/proc/self/exe", ec.message()));
  }
  return exe.parent_path();
}

// Drops a module prefix: "MyModule.NotificationService" gives "NotificationService", and a name
// without a dot comes back whole. "MyModule." gives an empty view, which the caller must handle.
// The result points into `name` and is valid no longer than its text.
std::string_view unqualifiedClassName(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Stages that later ones depend on return at once on a fault; the optional keys near the end are
// read as a batch with a single check after them.
HostResult<NSExtensionBundle> readExtensionBundle(const std::filesystem::path& directory) {
  NSExtensionBundle bundle;
  bundle.bundleDirectory = directory;
  bundle.infoPlistPath = directory / "Info.plist";
  InfoPlistReader reader(bundle.infoPlistPath);

  FileBytes file = readFileBytes(bundle.infoPlistPath, kMaximumInfoPlistBytes, false);
  if (!file.ok()) {
    reader.fail(FileFault::unreadable(reader.file(), file, kMaximumInfoPlistBytes));
    return reader.error();
  }

  const PropertyListShape shape = checkPropertyListShape(file.bytes);
  if (!shape.within()) {
    // A malformed shape gets the general "invalid" fault; another refusal names what was expected
    // and the line where the check stopped.
    reader.fail(shape.verdict == PropertyListShape::Verdict::kMalformed
                    ? FileFault::invalid(reader.file(), "XML or binary property-list data", 0, 0, {})
                    : FileFault::unexpected(reader.file(), {}, shape.expected()).at(shape.line));
    return reader.error();
  }
  plist_t parsed = nullptr;
  // An empty file skips the parser and leaves `parsed` null, so it is refused just below together
  // with text libplist cannot parse.
  if (!file.bytes.empty()) {
    const std::string_view counted = shape.text(file.bytes);
    plist_from_memory(counted.data(), static_cast<std::uint32_t>(counted.size()), &parsed);
  }
  PlistHandle root(parsed);
  if (root == nullptr) {
    reader.fail(refusedPropertyListFault(reader.file(), file.bytes));
    return reader.error();
  }
  if (plist_get_node_type(parsed) != PLIST_DICT) {
    reader.failUnexpected({}, "a dictionary at the top", parsed);
    return reader.error();
  }
  // Done before a key is read, because keys are looked up as C strings, which end at the first
  // NUL.
  if (holdsNulCharacter(parsed)) {
    reader.fail(FileFault::unexpected(reader.file(), {}, "keys and strings without a NUL character"));
    return reader.error();
  }

  // An absent key in this group leaves an empty string and is no error. A value of the wrong type
  // leaves one too, but its fault is returned by the first failed() check below.
  bundle.bundleIdentifier =
      reader.string(parsed, "CFBundleIdentifier", "CFBundleIdentifier").value_or("");
  bundle.bundleShortVersionString =
      reader.string(parsed, "CFBundleShortVersionString", "CFBundleShortVersionString")
          .value_or("");
  bundle.developmentRegion =
      reader.string(parsed, "CFBundleDevelopmentRegion", "CFBundleDevelopmentRegion").value_or("");
  // The argument of value_or is evaluated even when CFBundleDisplayName is present, so a
  // CFBundleName of the wrong type is a fault in either case. An empty CFBundleDisplayName counts
  // as present here.
  bundle.displayName = reader.string(parsed, "CFBundleDisplayName", "CFBundleDisplayName")
                           .value_or(reader.string(parsed, "CFBundleName", "CFBundleName")
                                         .value_or(""));
  // Must follow the line that sets displayName, which is the fallback when the directory is not in
  // an app's PlugIns folder or the app gives no usable name.
  bundle.appDisplayName = containingAppName(directory).value_or(bundle.displayName);

  plist_t extension = reader.item(parsed, "NSExtension", PLIST_DICT, "NSExtension", "a dictionary");
  if (reader.failed()) return reader.error();
  if (extension == nullptr) {
    reader.fail(FileFault::missing(reader.file(), "NSExtension", "a dictionary"));
    return reader.error();
  }

  auto point = reader.string(extension, "NSExtensionPointIdentifier",
                             "NSExtension > NSExtensionPointIdentifier");
  if (reader.failed()) return reader.error();
  if (!point) {
    reader.fail(FileFault::missing(reader.file(), "NSExtension > NSExtensionPointIdentifier",
                                   "a string"));
    return reader.error();
  }
  bundle.extensionPointIdentifier = *point;

  // The class is optional at this point: an absent key leaves principalClass unset. A present one
  // must have text after its last dot, so "MyModule." is refused and the message quotes the full
  // value.
  if (auto principal = reader.string(extension, "NSExtensionPrincipalClass",
                                     "NSExtension > NSExtensionPrincipalClass")) {
    std::string_view name = unqualifiedClassName(*principal);
    if (name.empty()) {
      reader.fail(FileFault::unexpected(reader.file(), "NSExtension > NSExtensionPrincipalClass",
                                        "the name of a class", "\"" + *principal + "\""));
      return reader.error();
    }
    bundle.principalClass = std::string(name);
  }
  bundle.mainStoryboard = reader.string(extension, "NSExtensionMainStoryboard",
                                        "NSExtension > NSExtensionMainStoryboard");
  readExtensionAttributes(reader, extension, bundle);
  readTransportSecurity(reader, parsed, bundle.transportSecurity);
  // Covers the principal class, the storyboard and both helpers, which leave their faults in the
  // reader; without this check a partly filled bundle would be returned as a good one.
  if (reader.failed()) return reader.error();
  bundle.notes = reader.takeNotes();
  return bundle;
}

}  // namespace platform
