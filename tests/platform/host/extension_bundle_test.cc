#include "platform/host/shared/extension_bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/shared/host_error.h"
#include "platform/testing/binary_plist.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using platform::testing::binaryPropertyList;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string plistXML(std::string_view body) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n") +
         std::string(body) + "\n</plist>\n";
}

std::string serviceBundle(std::string_view principal, std::string_view extra = "") {
  return plistXML(
      "<dict><key>CFBundleIdentifier</key><string>com.example.Service</string>"
      "<key>CFBundleShortVersionString</key><string>2.1</string>"
      "<key>NSExtension</key><dict>"
      "<key>NSExtensionPointIdentifier</key><string>com.apple.usernotifications.service</string>"
      "<key>NSExtensionPrincipalClass</key><string>" +
      std::string(principal) + "</string></dict>" + std::string(extra) + "</dict>");
}

// An ASCII `text` as UTF-16, its declaration saying so, in either byte order, with the mark
// or without it.
std::string utf16(std::string text, bool bigEndian, bool mark) {
  text.replace(text.find("UTF-8"), 5, "UTF-16");
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (const char c : text) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

TEST(ExtensionBundleTest, ReadsTheKeysOfXMLAndBinaryPlists) {
  const struct {
    const char* label;
    std::string plist;
    std::string principalClass;
  } kCases[] = {
      {"xml", serviceBundle("NotificationService"), "NotificationService"},
      {"binary", binaryPropertyList(serviceBundle("NotificationService")), "NotificationService"},
      {"module-qualified", serviceBundle("AttachmentServiceExtension.NotificationService"),
       "NotificationService"},
      {"binary module-qualified", binaryPropertyList(serviceBundle("A.B.NotificationService")),
       "NotificationService"},
      // libplist reads only UTF-8: the list is decoded before it is counted and read.
      {"UTF-16", utf16(serviceBundle("NotificationService"), false, true), "NotificationService"},
      {"UTF-16, big-endian without a mark", utf16(serviceBundle("NotificationService"), true, false),
       "NotificationService"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    testing::TempDir dir;
    dir.writeFile("Info.plist", test.plist);
    auto bundle = readExtensionBundle(dir.path());
    ASSERT_TRUE(bundle.ok()) << bundle.error().line();
    EXPECT_EQ(bundle->bundleDirectory, dir.path());
    EXPECT_EQ(bundle->infoPlistPath, dir.path() / "Info.plist");
    EXPECT_EQ(bundle->bundleIdentifier, "com.example.Service");
    EXPECT_EQ(bundle->bundleShortVersionString, "2.1");
    EXPECT_EQ(bundle->extensionPointIdentifier, kNotificationServiceExtensionPoint);
    EXPECT_EQ(bundle->principalClass, test.principalClass);
    EXPECT_EQ(bundle->mainStoryboard, std::nullopt);
    EXPECT_TRUE(bundle->notificationCategories.empty());
    EXPECT_FALSE(bundle->transportSecurity.allowsArbitraryLoads);
    EXPECT_TRUE(bundle->transportSecurity.exceptionDomains.empty());
  }
}

TEST(ExtensionBundleTest, ReadsTheContentExtensionKeys) {
  const struct {
    std::string category;
    std::vector<std::string> expected;
  } kCases[] = {
      {"<string>expanded</string>", {"expanded"}},
      {"<array><string>expanded</string><string>promo</string></array>", {"expanded", "promo"}},
      {"<array/>", {}},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    testing::TempDir dir;
    dir.writeFile("Info.plist",
                  plistXML("<dict><key>NSExtension</key><dict>"
                           "<key>NSExtensionAttributes</key><dict>"
                           "<key>UNNotificationExtensionCategory</key>" +
                           kCases[i].category +
                           "<key>UNNotificationExtensionInitialContentSizeRatio</key>"
                           "<real>0.75</real></dict>"
                           "<key>NSExtensionMainStoryboard</key><string>MainInterface</string>"
                           "<key>NSExtensionPointIdentifier</key>"
                           "<string>com.apple.usernotifications.content-extension</string>"
                           "</dict></dict>"));
    auto bundle = readExtensionBundle(dir.path());
    ASSERT_TRUE(bundle.ok()) << bundle.error().line();
    EXPECT_EQ(bundle->extensionPointIdentifier, kNotificationContentExtensionPoint);
    EXPECT_EQ(bundle->principalClass, std::nullopt);
    EXPECT_EQ(bundle->mainStoryboard, "MainInterface");
    EXPECT_EQ(bundle->notificationCategories, kCases[i].expected);
    EXPECT_EQ(bundle->initialContentSizeRatio, 0.75);
  }
}

TEST(ExtensionBundleTest, ReadsAppTransportSecurity) {
  using Domain = TransportSecurityPolicy::ExceptionDomain;
  const struct {
    const char* label;
    std::string ats;
    bool arbitraryLoads;
    std::vector<Domain> domains;
  } kCases[] = {
      {"absent", "", false, {}},
      {"empty", "<key>NSAppTransportSecurity</key><dict/>", false, {}},
      {"arbitrary loads",
       "<key>NSAppTransportSecurity</key><dict><key>NSAllowsArbitraryLoads</key><true/></dict>",
       true,
       {}},
      {"arbitrary loads set false",
       "<key>NSAppTransportSecurity</key><dict><key>NSAllowsArbitraryLoads</key><false/></dict>",
       false,
       {}},
      // A finer-grained key makes the device ignore NSAllowsArbitraryLoads.
      {"arbitrary loads with local networking",
       "<key>NSAppTransportSecurity</key><dict><key>NSAllowsArbitraryLoads</key><true/>"
       "<key>NSAllowsLocalNetworking</key><true/></dict>",
       false,
       {}},
      {"arbitrary loads with web content",
       "<key>NSAppTransportSecurity</key><dict><key>NSAllowsArbitraryLoads</key><true/>"
       "<key>NSAllowsArbitraryLoadsInWebContent</key><false/></dict>",
       false,
       {}},
      {"exception domains",
       "<key>NSAppTransportSecurity</key><dict><key>NSExceptionDomains</key><dict>"
       "<key>Media.Example.COM.</key><dict>"
       "<key>NSExceptionAllowsInsecureHTTPLoads</key><true/>"
       "<key>NSIncludesSubdomains</key><true/></dict>"
       "<key>cdn.example.net</key><dict>"
       "<key>NSExceptionAllowsInsecureHTTPLoads</key><true/></dict>"
       "<key>secure.example.org</key><dict/>"
       "</dict></dict>",
       false,
       {{"media.example.com", true, true},
        {"cdn.example.net", true, false},
        {"secure.example.org", false, false}}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    testing::TempDir dir;
    dir.writeFile("Info.plist", serviceBundle("NotificationService", test.ats));
    auto bundle = readExtensionBundle(dir.path());
    ASSERT_TRUE(bundle.ok()) << bundle.error().line();
    const TransportSecurityPolicy& policy = bundle->transportSecurity;
    EXPECT_EQ(policy.allowsArbitraryLoads, test.arbitraryLoads);
    ASSERT_EQ(policy.exceptionDomains.size(), test.domains.size());
    // The plist's dictionary order is not the file's order; compare by name.
    for (const Domain& expected : test.domains) {
      SCOPED_TRACE(expected.domain);
      auto found =
          std::find_if(policy.exceptionDomains.begin(), policy.exceptionDomains.end(),
                       [&](const Domain& domain) { return domain.domain == expected.domain; });
      ASSERT_NE(found, policy.exceptionDomains.end());
      EXPECT_EQ(found->allowsInsecureHTTPLoads, expected.allowsInsecureHTTPLoads);
      EXPECT_EQ(found->includesSubdomains, expected.includesSubdomains);
    }
  }
}

TEST(ExtensionBundleTest, ABooleanKeyWrittenAsAStringIsReadAsBoolValueReadsIt) {
  const struct {
    const char* text;
    bool expected;
  } kValues[] = {
      {"YES", true},   {"yes", true},  {"  Y", true},   {"\ttrue", true}, {"TRUE", true},
      {"1", true},     {"9 lives", true}, {"NO", false}, {"no", false},   {"false", false},
      {"0", false},    {"", false},    {"   ", false},  {"on", false},    {"-1", false},
      {"+1", false},   {"01", false},  {"nope", false},
  };
  // Every boolean key of the bundle, each with the value that differs from its default.
  const auto plistWith = [](const std::string& value) {
    return plistXML(
        "<dict><key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key>"
        "<string>com.apple.usernotifications.content-extension</string>"
        "<key>NSExtensionAttributes</key><dict>"
        "<key>UNNotificationExtensionDefaultContentHidden</key>" + value + "</dict></dict>"
        "<key>NSAppTransportSecurity</key><dict><key>NSAllowsArbitraryLoads</key>" + value +
        "<key>NSExceptionDomains</key><dict><key>example.com</key><dict>"
        "<key>NSExceptionAllowsInsecureHTTPLoads</key>" + value +
        "<key>NSIncludesSubdomains</key>" + value + "</dict></dict></dict></dict>");
  };
  for (const auto& test : kValues) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(stringBoolValue(test.text), test.expected);
    testing::TempDir dir;
    dir.writeFile("Info.plist", plistWith(std::string("<string>") + test.text + "</string>"));
    auto bundle = readExtensionBundle(dir.path());
    ASSERT_TRUE(bundle.ok()) << bundle.error().line();
    EXPECT_EQ(bundle->defaultContentHidden, test.expected);
    EXPECT_EQ(bundle->transportSecurity.allowsArbitraryLoads, test.expected);
    ASSERT_EQ(bundle->transportSecurity.exceptionDomains.size(), 1u);
    EXPECT_EQ(bundle->transportSecurity.exceptionDomains[0].allowsInsecureHTTPLoads, test.expected);
    EXPECT_EQ(bundle->transportSecurity.exceptionDomains[0].includesSubdomains, test.expected);
    // One note per key, naming the file, the key and how it was read.
    ASSERT_EQ(bundle->notes.size(), 4u);
    const std::string file = (dir.path() / "Info.plist").string();
    EXPECT_THAT(bundle->notes,
                ::testing::Contains(
                    file +
                    ": NSExtension > NSExtensionAttributes > "
                    "UNNotificationExtensionDefaultContentHidden: a string where a boolean "
                    "belongs; \"" + test.text + "\" is read as " +
                    (test.expected ? "YES" : "NO") + ", as boolValue reads it"));
  }
  // A real boolean gives no note.
  testing::TempDir dir;
  dir.writeFile("Info.plist", plistWith("<true/>"));
  auto bundle = readExtensionBundle(dir.path());
  ASSERT_TRUE(bundle.ok()) << bundle.error().line();
  EXPECT_TRUE(bundle->defaultContentHidden);
  EXPECT_THAT(bundle->notes, ::testing::IsEmpty());
}

TEST(ExtensionBundleTest, TheBuiltBundleAllowsNoMoreThanTheDeviceDefault) {
  testing::TempDir dir;
  dir.writeFile("Info.plist", testing::readFile(std::filesystem::path(NE_SOURCE_DIR) /
                                                "bundles/AttachmentServiceExtension/Info.plist"));
  auto bundle = readExtensionBundle(dir.path());
  ASSERT_TRUE(bundle.ok()) << bundle.error().line();
  EXPECT_EQ(bundle->extensionPointIdentifier, kNotificationServiceExtensionPoint);
  EXPECT_EQ(bundle->principalClass, "NotificationService");
  const TransportSecurityPolicy& policy = bundle->transportSecurity;
  EXPECT_FALSE(policy.allowsArbitraryLoads);
  EXPECT_TRUE(policy.exceptionDomains.empty());
  // The demo's loopback server needs no exception; a public host would.
  EXPECT_TRUE(policy.allowsInsecureHTTPLoadsToHost("127.0.0.1"));
  EXPECT_FALSE(policy.allowsInsecureHTTPLoadsToHost("cdn.example.com"));
}

TEST(ExtensionBundleTest, ABrokenBundleIsAConfigurationErrorNamingFileAndKey) {
  const struct {
    const char* label;
    std::optional<std::string> plist;  // absent: no Info.plist at all
    const char* message;
  } kCases[] = {
      {"missing", std::nullopt, "Info.plist: cannot be read: No such file or directory"},
      {"empty", "", "Info.plist: is not valid XML or binary property-list data"},
      {"not a plist", "this is not a property list",
       "Info.plist: is not valid XML or binary property-list data"},
      // libplist says neither why nor where; libxml2 finds the place of XML that is not.
      {"an end tag that does not match",
       plistXML("<dict><key>CFBundleName</key><string>x</strin></dict>"),
       "Info.plist:4:47: is not valid XML (Opening and ending tag mismatch: string line 4 and "
       "strin)"},
      {"an ampersand that starts no entity",
       plistXML("<dict>\n<key>CFBundleName</key>\n<string>Salt & Pepper</string></dict>"),
       "Info.plist:6:15: is not valid XML (xmlParseEntityRef: no name)"},
      {"a key left open", plistXML("<dict><key>CFBundle"),
       "Info.plist:5:9: is not valid XML (Opening and ending tag mismatch: key line 4 and plist)"},
      {"well-formed XML that is no property list", plistXML("<dict><key>a</key><b/></dict>"),
       "Info.plist: is not valid XML or binary property-list data"},
      {"truncated binary", binaryPropertyList(serviceBundle("NotificationService")).substr(0, 20),
       "Info.plist: is not valid XML or binary property-list data"},
      {"array at the top", plistXML("<array/>"), "Info.plist: expected a dictionary at the top, not an array"},
      {"no NSExtension", plistXML("<dict><key>CFBundleName</key><string>x</string></dict>"),
       "Info.plist: NSExtension: expected a dictionary, but the key is missing"},
      {"NSExtension not a dictionary",
       plistXML("<dict><key>NSExtension</key><string>x</string></dict>"),
       "Info.plist: NSExtension: expected a dictionary, not a string"},
      {"no extension point",
       plistXML("<dict><key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key>"
                "<string>NotificationService</string></dict></dict>"),
       "Info.plist: NSExtension > NSExtensionPointIdentifier: expected a string, but the key "
       "is missing"},
      {"extension point not a string",
       plistXML("<dict><key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key>"
                "<integer>3</integer></dict></dict>"),
       "NSExtension > NSExtensionPointIdentifier: expected a string, not an integer"},
      {"principal class not a string",
       plistXML("<dict><key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key>"
                "<string>com.apple.usernotifications.service</string>"
                "<key>NSExtensionPrincipalClass</key><true/></dict></dict>"),
       "NSExtension > NSExtensionPrincipalClass: expected a string, not a boolean"},
      {"principal class names no class", serviceBundle("Module."),
       "NSExtension > NSExtensionPrincipalClass: expected the name of a class, not \"Module.\""},
      {"category of numbers",
       plistXML("<dict><key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key>"
                "<string>p</string><key>NSExtensionAttributes</key><dict>"
                "<key>UNNotificationExtensionCategory</key><array><string>a</string>"
                "<integer>1</integer></array></dict></dict></dict>"),
       "UNNotificationExtensionCategory > item 1: expected a string, not an integer"},
      {"ATS flag not a boolean",
       serviceBundle("NotificationService",
                     "<key>NSAppTransportSecurity</key><dict>"
                     "<key>NSAllowsArbitraryLoads</key><integer>1</integer></dict>"),
       "NSAppTransportSecurity > NSAllowsArbitraryLoads: expected a boolean, not an integer"},
      {"ATS domain not a dictionary",
       serviceBundle("NotificationService",
                     "<key>NSAppTransportSecurity</key><dict><key>NSExceptionDomains</key>"
                     "<dict><key>example.com</key><true/></dict></dict>"),
       "NSAppTransportSecurity > NSExceptionDomains > example.com: expected a dictionary, not a "
       "boolean"},
      // libplist recurses once per level and copies a shared item once per reference: the
      // shape is bounded before it reads a byte.
      {"arrays nested past the bound (XML)", testing::nestedXMLArrays(64),
       "Info.plist:3: expected a property list nested at most 64 levels deep"},
      {"arrays nested 50,000 deep (XML)", testing::nestedXMLArrays(50'000),
       "Info.plist:3: expected a property list nested at most 64 levels deep"},
      {"arrays nested 50,000 deep (binary)", testing::nestedBinaryArrays(50'000, 1),
       "Info.plist: expected a property list nested at most 64 levels deep"},
      {"arrays that share their items, 2^40 nodes (binary)", testing::nestedBinaryArrays(40, 2),
       "Info.plist: expected a property list of at most 250000 elements"},
      {"250,001 elements (XML)",
       plistXML("<array>" + [] {
         std::string items;
         for (int i = 0; i < 250'001; ++i) items += "<a/>";
         return items;
       }() + "</array>"),
       "Info.plist:4: expected a property list of at most 250000 elements"},
      {"binary offset table outside the file",
       testing::nestedBinaryArrays(3, 1).substr(0, 30) + testing::nestedBinaryArrays(3, 1).substr(
                                                              testing::nestedBinaryArrays(3, 1).size() - 32),
       "Info.plist: is not valid XML or binary property-list data"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    testing::TempDir dir;
    if (test.plist) dir.writeFile("Info.plist", *test.plist);
    auto bundle = readExtensionBundle(dir.path());
    ASSERT_FALSE(bundle.ok());
    const HostError& error = bundle.error();
    ASSERT_FALSE(error.fault.what.empty());
    EXPECT_EQ(error.exitStatus, kExitConfiguration);
    EXPECT_EQ(error.input, HostInput::kBundle);
    EXPECT_EQ(error.fault.file, (dir.path() / "Info.plist").string());
    EXPECT_THAT(error.line(), StartsWith("the bundle is broken: " + error.fault.file));
    EXPECT_THAT(error.line(), HasSubstr(test.message));
  }
}

TEST(ExtensionBundleTest, UnqualifiedClassNameIsThePartAfterTheLastDot) {
  const struct {
    std::string_view name;
    std::string_view expected;
  } kCases[] = {
      {"NotificationService", "NotificationService"},
      {"ExpandedViewExtension.NotificationViewController", "NotificationViewController"},
      {"a.b.C", "C"},
      {"Trailing.", ""},
      {"", ""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(unqualifiedClassName(test.name), test.expected);
  }
}

TEST(ExtensionBundleTest, TheBundleDirectoryIsTheExecutablesOwn) {
  auto directory = NSExtensionBundleDirectory();
  ASSERT_TRUE(directory.ok()) << directory.error().line();
  EXPECT_EQ(*directory, std::filesystem::read_symlink("/proc/self/exe").parent_path());
  EXPECT_TRUE(std::filesystem::is_directory(*directory));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The notification's header names the app that holds the extension, as on the device.
TEST(ExtensionBundleTest, TheAppNameIsTheContainingAppsElseTheExtensionsOwn) {
  const std::string extension = plistXML(
      "<dict><key>CFBundleDisplayName</key><string>Expanded</string>"
      "<key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key>"
      "<string>com.apple.usernotifications.content-extension</string></dict></dict>");
  const struct {
    const char* label;
    const char* bundle;  // where the extension's Info.plist goes
    const char* appPlistAt;
    std::string appPlist;
    const char* name;
  } kCases[] = {
      {"inside an app", "Shop.app/PlugIns/E.appex", "Shop.app/Info.plist",
       plistXML("<dict><key>CFBundleDisplayName</key><string>Quorvex Shop</string></dict>"),
       "Quorvex Shop"},
      {"inside an app that has only a bundle name", "Shop.app/PlugIns/E.appex",
       "Shop.app/Info.plist", plistXML("<dict><key>CFBundleName</key><string>Shop</string></dict>"),
       "Shop"},
      {"an app whose plist is broken", "Shop.app/PlugIns/E.appex", "Shop.app/Info.plist", "{",
       "Expanded"},
      {"a bundle outside any app", "build/E.appex", "build/Info.plist",
       plistXML("<dict><key>CFBundleDisplayName</key><string>Not an app</string></dict>"),
       "Expanded"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    dir.writeFile(std::string(c.bundle) + "/Info.plist", extension);
    dir.writeFile(c.appPlistAt, c.appPlist);
    auto bundle = readExtensionBundle(dir.path() / c.bundle);
    ASSERT_TRUE(bundle.ok()) << bundle.error().line();
    EXPECT_EQ(bundle->displayName, "Expanded");
    EXPECT_EQ(bundle->appDisplayName, c.name);
  }
}

}  // namespace
}  // namespace platform
