// Every reader of the host, run through the real programs, against every kind of fault it
// can meet: each ends with the exit status of its input and one line on standard error in
// the one shape, "PROGRAM: [the bundle is broken: ]FILE[:LINE[:COLUMN]][: WITHIN]: WHAT",
// where WHAT is "cannot be read: ...", "is not valid FORMAT (...)", "expected ..." or
// "cannot be written/made: ...". Standard output stays empty.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/binary_plist.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/program_harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::kBannerTool;
using e2e::kContentBundle;
using e2e::kServiceBundle;
using e2e::kServiceProgram;
using e2e::replaced;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kServicePayload = R"({"aps":{"alert":"Hi","mutable-content":1}})";
constexpr const char* kContentPayload =
    R"({"aps":{"alert":{"title":"T","loc-key":"BODY"},"category":"expanded"},)"
    R"("imageIdentifier":"Female","extendedNotificationData":["A"]})";

enum class Program { kService, kContent, kBanner };

// One run: the program (a copy of its bundle in the case's folder, which the case may
// break), its arguments, and the file the fault is in.
struct CaseRun {
  fs::path program;
  std::vector<std::string> args;
  fs::path file;
};

// `text` (ASCII) as UTF-16, little-endian with its byte-order mark, each "!" in it the code
// unit `unit`.
std::string utf16(std::string_view text, char16_t unit = u'!') {
  std::string out = "\xFF\xFE";
  for (const char c : text) {
    const char16_t put = c == '!' ? unit : static_cast<char16_t>(c);
    out += static_cast<char>(put & 0xFF);
    out += static_cast<char>(put >> 8);
  }
  return out;
}

// The bundle's storyboard in UTF-16 with 200,000 attributes on its document element after
// `first` (3.99 MB, under the size bound), "!" in it the code unit `unit`.
std::string storyboardOfManyAttributes(const fs::path& storyboard, const std::string& first,
                                       char16_t unit) {
  std::string many;
  for (int i = 0; i < 200'000; ++i) many += "a" + std::to_string(i) + "=\"\" ";
  return utf16(replaced(readFile(storyboard), "<document ", "<document " + first + " " + many),
               unit);
}

void makeFifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// The bundle of `program` copied into `dir`; the program's path in the copy.
fs::path copyBundle(const TempDir& dir, Program program) {
  if (program == Program::kBanner) return kBannerTool;
  const fs::path& from = program == Program::kService ? kServiceBundle : kContentBundle;
  const fs::path copy = dir.path() / from.filename();
  fs::copy(from, copy, fs::copy_options::recursive);
  return copy / from.stem();
}

// A good service result for the banner tool, made by the service program itself.
fs::path serviceResult(const TempDir& dir) {
  const fs::path notification = dir.writeFile("plain.json", R"({"aps":{"alert":"Hi"}})");
  const fs::path result = dir.path() / "service-result.json";
  const auto run = runProgram(
      kServiceProgram,
      {"--notification", notification.string(), "--result", result.string()}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  return result;
}

TEST(HostErrorMatrixTest, EachReaderAndKindOfFaultHasItsStatusAndOneLineNamingFileAndPlace) {
  using Prepare = std::function<CaseRun(const TempDir&, const fs::path& program)>;
  // The notification file `name` of `text` (none: not made), given to the program.
  const auto withNotification = [](std::string name, std::optional<std::string> text) {
    return [name, text](const TempDir& dir, const fs::path& program) {
      const fs::path file = dir.path() / name;
      if (text) dir.writeFile(name, *text);
      return CaseRun{program, {"--notification", file.string()}, file};
    };
  };
  const struct {
    const char* label;
    Program program;
    Prepare prepare;
    int status;
    std::string line;  // {FILE} stands for the file the fault is in
  } kCases[] = {
      // The notification file: 66 when it cannot be read, 65 for anything else.
      {"service: notification missing", Program::kService,
       withNotification("none.json", std::nullopt), 66,
       "{FILE}: cannot be read: No such file or directory"},
      {"service: notification a FIFO", Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.path() / "n.fifo";
         makeFifo(file);
         return CaseRun{program, {"--notification", file.string()}, file};
       },
       66, "{FILE}: cannot be read: it is a FIFO, not a regular file"},
      {"service: notification a folder", Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.makeDirectory("n.json");
         return CaseRun{program, {"--notification", file.string()}, file};
       },
       66, "{FILE}: cannot be read: it is a directory, not a regular file"},
      {"service: notification too large", Program::kService,
       withNotification("big.json", std::string(5000, ' ') + "{}"), 65,
       "{FILE}: cannot be read: it is larger than 4096 bytes (the limit; see --max-payload-bytes)"},
      {"service: notification not JSON", Program::kService,
       withNotification("bad.json", "{\n \"aps\": }"), 65,
       "{FILE}:2:9: is not valid JSON (syntax error)"},
      {"service: notification not an object", Program::kService,
       withNotification("list.json", "  [1]"), 65,
       "{FILE}:1:3: expected a JSON object, not an array"},
      {"service: aps not a dictionary", Program::kService,
       withNotification("aps.json", R"({"aps": "x"})"), 65,
       "{FILE}: aps: expected a dictionary, not a string"},
      {"content: notification missing", Program::kContent,
       withNotification("none.json", std::nullopt), 66,
       "{FILE}: cannot be read: No such file or directory"},
      {"content: notification nested too deep", Program::kContent,
       withNotification("deep.json", std::string(33, '[') + std::string(33, ']')), 65,
       "{FILE}:1:33: expected JSON nested at most 32 levels deep"},
      // Info.plist: 78 for every fault, after "the bundle is broken".
      {"service: Info.plist missing", Program::kService,
       [](const TempDir&, const fs::path& program) {
         const fs::path plist = program.parent_path() / "Info.plist";
         fs::remove(plist);
         return CaseRun{program, {"--notification", "-"}, plist};
       },
       78, "the bundle is broken: {FILE}: cannot be read: No such file or directory"},
      {"content: Info.plist a FIFO", Program::kContent,
       [](const TempDir&, const fs::path& program) {
         const fs::path plist = program.parent_path() / "Info.plist";
         makeFifo(plist);
         return CaseRun{program, {"--notification", "-"}, plist};
       },
       78, "the bundle is broken: {FILE}: cannot be read: it is a FIFO, not a regular file"},
      {"service: Info.plist not a property list", Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path plist = program.parent_path() / "Info.plist";
         dir.writeFile(fs::relative(plist, dir.path()).string(), "<plist><dict><key>");
         return CaseRun{program, {"--notification", "-"}, plist};
       },
       78, "the bundle is broken: {FILE}:1:19: is not valid XML (Premature end of data in tag key "
           "line 1)"},
      // libxml2, which places the fault, is not given an element of 105,000 attributes: it
      // would check them against each other for 12 s.
      {"service: Info.plist not a property list, 105,000 attributes on one element",
       Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path plist = program.parent_path() / "Info.plist";
         std::string many;
         for (int i = 0; i < 105'000; ++i) many += "a" + std::to_string(i) + "=\"\" ";
         dir.writeFile(fs::relative(plist, dir.path()).string(),
                       "<plist " + many + "><dict><key>");
         return CaseRun{program, {"--notification", "-"}, plist};
       },
       78, "the bundle is broken: {FILE}: is not valid XML or binary property-list data"},
      {"service: Info.plist key of the wrong type", Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path plist = program.parent_path() / "Info.plist";
         dir.writeFile(fs::relative(plist, dir.path()).string(),
                       replaced(readFile(plist), "<string>NotificationService</string>",
                                "<integer>7</integer>"));
         return CaseRun{program, {"--notification", "-"}, plist};
       },
       78,
       "the bundle is broken: {FILE}: NSExtension > NSExtensionPrincipalClass: expected a "
       "string, not an integer"},
      {"service: Info.plist nested 50,000 deep", Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path plist = program.parent_path() / "Info.plist";
         dir.writeFile(fs::relative(plist, dir.path()).string(),
                       platform::testing::nestedXMLArrays(50'000));
         return CaseRun{program, {"--notification", "-"}, plist};
       },
       78,
       "the bundle is broken: {FILE}:3: expected a property list nested at most 64 levels deep"},
      {"service: Info.plist in UTF-16 nested 5,000 deep", Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path plist = program.parent_path() / "Info.plist";
         dir.writeFile(fs::relative(plist, dir.path()).string(),
                       utf16(platform::testing::nestedXMLArrays(5'000)));
         return CaseRun{program, {"--notification", "-"}, plist};
       },
       78,
       "the bundle is broken: {FILE}:3: expected a property list nested at most 64 levels deep"},
      {"content: Info.plist of arrays sharing their items (binary)", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path plist = program.parent_path() / "Info.plist";
         dir.writeFile(fs::relative(plist, dir.path()).string(),
                       platform::testing::nestedBinaryArrays(40, 2));
         return CaseRun{program, {"--notification", "-"}, plist};
       },
       78,
       "the bundle is broken: {FILE}: expected a property list of at most 250000 elements"},
      // The storyboard: 78, with the line (and column, where libxml2 gives one).
      {"content: storyboard a folder", Program::kContent,
       [](const TempDir&, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         fs::remove(storyboard);
         fs::create_directory(storyboard);
         return CaseRun{program, {"--notification", "-"}, storyboard};
       },
       78, "the bundle is broken: {FILE}: cannot be read: it is a directory, not a regular file"},
      {"content: storyboard not XML", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         dir.writeFile(fs::relative(storyboard, dir.path()).string(), "<document>\n<scenes>");
         return CaseRun{program, {"--notification", "-"}, storyboard};
       },
       78, "the bundle is broken: {FILE}:2:9: is not valid XML ("},
      {"content: storyboard value not expected", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         dir.writeFile(fs::relative(storyboard, dir.path()).string(),
                       replaced(readFile(storyboard), R"(lineBreakMode="tailTruncation")",
                                R"(lineBreakMode="4")"));
         return CaseRun{program, {"--notification", "-"}, storyboard};
       },
       78,
       "the bundle is broken: {FILE}:22: <label id=\"GcN-lo-r42\"> lineBreakMode=\"4\": "
       "expected one of "},
      {"content: storyboard element with 200,000 attributes", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         std::string many;
         for (int i = 0; i < 200'000; ++i) many += "a" + std::to_string(i) + "=\"\" ";
         dir.writeFile(fs::relative(storyboard, dir.path()).string(),
                       replaced(readFile(storyboard), R"(lineBreakMode="tailTruncation")",
                                many + R"(lineBreakMode="tailTruncation")"));
         return CaseRun{program, {"--notification", "-"}, storyboard};
       },
       78, "the bundle is broken: {FILE}:22: expected an element with at most 128 attributes"},
      // Counted in characters: a UTF-16 code unit whose byte is a quote or ">" is neither.
      {"content: UTF-16 storyboard, U+2200 (bytes 00 22) in the first value", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         dir.writeFile(fs::relative(storyboard, dir.path()).string(),
                       storyboardOfManyAttributes(storyboard, "x=\"!\"", u'\u2200'));
         return CaseRun{program, {"--notification", "-"}, storyboard};
       },
       78, "the bundle is broken: {FILE}:2: expected an element with at most 128 attributes"},
      {"content: UTF-16 storyboard, U+3E00 (bytes 00 3E) in the first name", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         dir.writeFile(fs::relative(storyboard, dir.path()).string(),
                       storyboardOfManyAttributes(storyboard, "x!=\"\"", u'\u3E00'));
         return CaseRun{program, {"--notification", "-"}, storyboard};
       },
       78, "the bundle is broken: {FILE}:2: expected an element with at most 128 attributes"},
      {"content: UTF-16 storyboard, U+3E22 (bytes 22 3E) in the first value", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         dir.writeFile(fs::relative(storyboard, dir.path()).string(),
                       storyboardOfManyAttributes(storyboard, "x=\"!\"", u'\u3E22'));
         return CaseRun{program, {"--notification", "-"}, storyboard};
       },
       78, "the bundle is broken: {FILE}:2: expected an element with at most 128 attributes"},
      {"content: storyboard in UTF-32 without a byte-order mark, declared UTF-32", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         std::string wide;
         for (const char c : replaced(readFile(storyboard), R"(encoding="UTF-8")",
                                      R"(encoding="UTF-32")")) {
           wide += std::string("\0\0\0", 3) + c;
         }
         dir.writeFile(fs::relative(storyboard, dir.path()).string(), wide);
         return CaseRun{program, {"--notification", "-"}, storyboard};
       },
       // "UTF-32" without a mark is little-endian to the converter libxml2 would switch to
       // after the declaration, so the rest would be other characters than those counted.
       78, "the bundle is broken: {FILE}: expected a storyboard in UTF-8 or UTF-16, as Interface "
           "Builder writes it, not UTF-32"},
      {"content: UTF-16 storyboard with an unpaired surrogate", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         dir.writeFile(fs::relative(storyboard, dir.path()).string(),
                       utf16(replaced(readFile(storyboard), R"(lineBreakMode="tailTruncation")",
                                      R"(lineBreakMode="!")"),
                             u'\xD800'));
         return CaseRun{program, {"--notification", "-"}, storyboard};
       },
       // libxml2's encoding layer printed its own lines first; its words are in the one line.
       78, "the bundle is broken: {FILE}:"},
      // Output files: 73.
      {"service: --result in no folder", Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path result = dir.path() / "no" / "result.json";
         return CaseRun{program,
                        {"--notification", dir.writeFile("n.json", kServicePayload).string(),
                         "--result", result.string()},
                        result};
       },
       73, "{FILE}: cannot be written: No such file or directory"},
      {"service: --tmp-dir that cannot be made", Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.writeFile("taken", "a file where the folder would go");
         return CaseRun{program,
                        {"--notification", dir.writeFile("n.json", kServicePayload).string(),
                         "--tmp-dir", file.string()},
                        file};
       },
       73, "{FILE}: cannot be made: "},
      {"content: --result a folder", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path result = dir.makeDirectory("result-folder");
         return CaseRun{program,
                        {"--notification", dir.writeFile("n.json", kContentPayload).string(),
                         "--result", result.string()},
                        result};
       },
       73, "{FILE}: cannot be written: it is a directory"},
      {"content: --render in no folder", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path picture = dir.path() / "no" / "view.png";
         return CaseRun{program,
                        {"--notification", dir.writeFile("n.json", kContentPayload).string(),
                         "--render", picture.string()},
                        picture};
       },
       73, "--render: {FILE}: cannot be written: No such file or directory"},
      // The banner tool's --result: 66 when it cannot be read, 65 for anything else.
      {"banner: result missing", Program::kBanner,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.path() / "none.json";
         return CaseRun{program, {"--result", file.string(), "--output", "b.png"}, file};
       },
       66, "{FILE}: cannot be read: No such file or directory"},
      {"banner: result a FIFO", Program::kBanner,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.path() / "r.fifo";
         makeFifo(file);
         return CaseRun{program, {"--result", file.string(), "--output", "b.png"}, file};
       },
       66, "{FILE}: cannot be read: it is a FIFO, not a regular file"},
      {"banner: result not JSON", Program::kBanner,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.writeFile("bad.json", "{\"displayed\": ");
         return CaseRun{program, {"--result", file.string(), "--output", "b.png"}, file};
       },
       65, "{FILE}:1:15: is not valid JSON ("},
      {"banner: not a service result", Program::kBanner,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.writeFile("other.json", R"({"states": []})");
         return CaseRun{program, {"--result", file.string(), "--output", "b.png"}, file};
       },
       65, "{FILE}: displayed: expected an object "},
      {"banner: attachment URL not a file URL", Program::kBanner,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.writeFile(
             "web.json", R"({"displayed": {"attachments": [{"url": "https://x/y.png"}]}})");
         return CaseRun{program, {"--result", file.string(), "--output", "b.png"}, file};
       },
       65,
       "{FILE}: displayed > attachments > item 0 > url: expected a file URL, not "
       "\"https://x/y.png\""},
      {"banner: picture in no folder", Program::kBanner,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path output = dir.path() / "no" / "b.png";
         return CaseRun{program,
                        {"--result", serviceResult(dir).string(), "--output", output.string()},
                        output};
       },
       73, "{FILE}: cannot be written: No such file or directory"},
      {"banner: attachment a FIFO", Program::kBanner,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path fifo = dir.path() / "a.png";
         makeFifo(fifo);
         const fs::path file = dir.writeFile(
             "fifo.json", R"({"displayed": {"title": "T", "attachments": [{"identifier": "i", )"
                          R"("url": "file://)" + fifo.string() + R"(", "type": "public.png"}]}})");
         return CaseRun{program,
                        {"--result", file.string(), "--output", (dir.path() / "b.png").string()},
                        fifo};
       },
       0,
       "the attachment's thumbnail is not drawn: {FILE}: cannot be read: it is a FIFO, not a "
       "regular file"},
      {"banner: attachment a device", Program::kBanner,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.writeFile(
             "zero.json", R"({"displayed": {"title": "T", "attachments": [{"identifier": "i", )"
                          R"("url": "file:///dev/zero", "type": "public.png"}]}})");
         return CaseRun{program,
                        {"--result", file.string(), "--output", (dir.path() / "b.png").string()},
                        "/dev/zero"};
       },
       0,
       "the attachment's thumbnail is not drawn: {FILE}: cannot be read: it is a character "
       "device, not a regular file"},
      {"content: storyboard linked outside the bundle", Program::kContent,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path storyboard = program.parent_path() / "Base.lproj/MainInterface.storyboard";
         const fs::path outside = dir.path() / "elsewhere.storyboard";
         fs::rename(storyboard, outside);
         fs::create_symlink(outside, storyboard);
         return CaseRun{program, {"--notification", "-"}, program.parent_path() / "Info.plist"};
       },
       78,
       "the bundle is broken: {FILE}: NSExtension > NSExtensionMainStoryboard: expected the name "
       "of a storyboard in the bundle (there is no MainInterface.storyboard at "},
      // A file the command line names: 64, the option first.
      {"service: --ca-file a FIFO", Program::kService,
       [](const TempDir& dir, const fs::path& program) {
         const fs::path file = dir.path() / "ca.fifo";
         makeFifo(file);
         return CaseRun{program, {"--notification", "-", "--ca-file", file.string()}, file};
       },
       64, "--ca-file: {FILE}: cannot be read: it is a FIFO, not a regular file"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    const CaseRun setup = test.prepare(dir, copyBundle(dir, test.program));
    const auto run = runProgram(setup.program, setup.args, dir.path(), "{}");
    EXPECT_EQ(run.status, test.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_LT(run.seconds, 10.0) << "a fault ends the run at once";
    const std::string name = setup.program.filename().string();
    std::string line = test.line;
    if (const auto at = line.find("{FILE}"); at != std::string::npos) {
      line.replace(at, 6, setup.file.string());
    }
    ASSERT_THAT(run.err, StartsWith(name + ": ")) << "the program's name comes first";
    const std::string first = run.err.substr(0, run.err.find('\n'));
    EXPECT_THAT(first, StartsWith(name + ": " + line));
    // The file is named whole, wherever the fault is.
    EXPECT_THAT(first, HasSubstr(setup.file.string()));
  }
}

// The bundle's other files are read as leniently as the device reads them: a broken strings
// table, asset or picture is one line in the same shape, and the run goes on without it.
TEST(HostErrorMatrixTest, ABrokenTableOrAssetIsOneLineAndTheRunGoesOn) {
  const struct {
    const char* label;
    const char* file;  // in the content bundle
    std::string text;
    std::string line;  // {FILE} stands for the file
  } kCases[] = {
      {"strings file", "Base.lproj/Localizable.strings", "\"BODY\" = \"x\"\n\"B\";",
       "ExpandedViewExtension: {FILE}:2:1: is not valid strings-file text (expected ';' after the "
       "entry of \"BODY\"); its localisation keys are shown as they are"},
      {"strings file in a FIFO's place", "Base.lproj/Localizable.strings", "",
       "ExpandedViewExtension: {FILE}: cannot be read: it is a FIFO, not a regular file; its "
       "localisation keys are shown as they are"},
      {"strings file nested 50,000 deep", "Base.lproj/Localizable.strings",
       platform::testing::nestedBinaryArrays(50'000, 1),
       "ExpandedViewExtension: {FILE}: expected a property list nested at most 64 levels deep; "
       "its localisation keys are shown as they are"},
      {"image set", "Assets.xcassets/bg_woman_pt.imageset/Contents.json", "{\n\"images\": [\n",
       "Asset catalogue: {FILE}:3:1: is not valid JSON (incomplete JSON); the asset counts as "
       "absent"},
      {"picture of the catalogue", "Assets.xcassets/bg_woman_pt.imageset/bg_woman_pt@2x.png",
       "not a picture at all",
       "ExpandedViewExtension: --render: the image view's picture \"bg_woman_pt\" is not drawn: "
       "{FILE}: expected a PNG, JPEG, HEIF, PDF or SVG file"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    const fs::path program = copyBundle(dir, Program::kContent);
    const fs::path file = program.parent_path() / test.file;
    if (test.text.empty()) {
      makeFifo(file);
    } else {
      dir.writeFile(fs::relative(file, dir.path()).string(), test.text);
    }
    const auto run =
        runProgram(program,
                   {"--notification", dir.writeFile("n.json", kContentPayload).string(), "--render",
                    (dir.path() / "view.png").string()},
                   dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::string line = test.line;
    line.replace(line.find("{FILE}"), 6, file.string());
    EXPECT_THAT(run.err, HasSubstr(line + "\n"));
  }
}

// A bundle file that links outside the bundle is refused as a missing one is: the device
// has nothing outside the bundle for the link to reach. A link inside the bundle is read.
TEST(HostErrorMatrixTest, ABundleFileLinkedOutsideTheBundleCountsAsMissing) {
  const std::string set = "Assets.xcassets/bg_woman_pt.imageset/";
  const struct {
    const char* label;
    std::string file;  // in the content bundle, made a link
    bool outside;      // to a copy outside the bundle, else to one inside
    int status;
    std::string line;  // {FILE} stands for the bundle
  } kCases[] = {
      {"picture", set + "bg_woman_pt@2x.png", true, 0,
       "Asset catalogue: {FILE}/" + set +
           "Contents.json: expected the name of a regular file in the imageset, not "
           "\"bg_woman_pt@2x.png\", which links outside the bundle; the asset counts as absent"},
      {"image set's Contents.json", set + "Contents.json", true, 0,
       "Asset catalogue: {FILE}/" + set +
           "Contents.json: cannot be read: it links outside the bundle, where the device has no "
           "file; the asset counts as absent"},
      {"image set", "Assets.xcassets/bg_woman_pt.imageset", true, 0,
       "Asset catalogue: {FILE}/" + set +
           "Contents.json: cannot be read: it links outside the bundle, where the device has no "
           "file; the asset counts as absent"},
      {"storyboard", "Base.lproj/MainInterface.storyboard", true, 78,
       "{FILE}/Base.lproj/MainInterface.storyboard links outside the bundle)"},
      {"picture linked inside the bundle", set + "bg_woman_pt@2x.png", false, 0, ""},
      {"storyboard linked inside the bundle", "Base.lproj/MainInterface.storyboard", false, 0, ""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    const fs::path program = copyBundle(dir, Program::kContent);
    const fs::path bundle = program.parent_path();
    const fs::path file = bundle / test.file;
    const fs::path target =
        test.outside ? dir.path() / "outside" : bundle / "Base.lproj" / "elsewhere";
    fs::rename(file, target);
    fs::create_symlink(target, file);
    const fs::path result = dir.path() / "result.json";
    const auto run = runProgram(
        program,
        {"--notification", dir.writeFile("n.json", kContentPayload).string(), "--result",
         result.string()},
        dir.path());
    EXPECT_EQ(run.status, test.status) << run.err;
    if (test.line.empty()) {
      EXPECT_EQ(run.err, "");
      EXPECT_THAT(readFile(result), HasSubstr(R"("image":"bg_woman_pt")"));
      continue;
    }
    std::string line = test.line;
    line.replace(line.find("{FILE}"), 6, bundle.string());
    EXPECT_THAT(run.err, HasSubstr(line + (test.status == 0 ? "\n" : "")));
    if (test.status == 0) {
      EXPECT_THAT(readFile(result), HasSubstr(R"("image":null)"));
    }
  }
}

}  // namespace
