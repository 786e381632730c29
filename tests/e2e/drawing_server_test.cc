// The drawing programs' serving mode (--serve), run as processes: a worker's answers are
// the one-shot runs of the same options (status, messages, the pictures' pixels, reports
// and record byte for byte), whatever ran before them in the worker; a line that is no request is
// answered and the worker goes on; a request past its bounds, or one whose run ends by a
// signal, is answered and ends its worker alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cairo.h>
#include <signal.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/program_harness.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::SizeIs;

const fs::path& kContent = e2e::kContentProgram;
const fs::path& kBanner = e2e::kBannerTool;
const fs::path& kExamples = e2e::kExamples;
// The bounds test expects this number twice: as the exit status of the worker and as the status
// inside its last answer.
constexpr int kOverBounds = 75;

// Each one-shot option and the request field that stands for it.
const std::map<std::string, std::string> kFieldOf = {
    {"--result", "result"},
    {"--render", "render"},
    {"--render-notification", "renderNotification"},
    {"--render-report", "renderReport"},
    {"--render-notification-dir", "renderNotificationDir"},
    {"--device", "device"},
    {"--appearance", "appearance"},
    {"--contrast", "contrast"},
    {"--app-name", "appName"},
    {"--max-payload-bytes", "maxPayloadBytes"},
    {"--output", "output"},
    {"--report", "report"},
    {"--output-dir", "outputDir"},
};

// The request that stands for the one-shot `args` ("-" for a notification: `input`).
json::object requestFor(const std::vector<std::string>& args, const std::string& input,
                        int id) {
  json::object request;
  request["id"] = id;
  // Arguments are read in pairs, option then value, so {"--notification", "-", "--result",
  // "r.json"} becomes one item under "notifications" and a "result" field. The bound i + 1 <
  // size() drops a trailing option that has no value, and for an empty list it stops at once
  // without unsigned wrap-around.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& option = args[i];
    const std::string& value = args[i + 1];
    if (option == "--notification") {
      // A repeatable option gathers its values into one array in command-line order, created on
      // first use; a request without the option carries no such field.
      if (!request.contains("notifications")) request["notifications"] = json::array();
      request["notifications"].as_array().push_back(
          value == "-" ? json::value(json::object{{"text", input}}) : json::value(value));
    } else if (option == "--unavailable-face") {
      if (!request.contains("unavailableFaces")) request["unavailableFaces"] = json::array();
      request["unavailableFaces"].as_array().push_back(json::value(value));
    } else if (option == "--max-payload-bytes") {
      // Sent as a JSON number, while the fields set through the map are strings. std::stoll throws
      // when the value does not begin with a number, so a case cannot use this option to test
      // malformed numbers.
      request["maxPayloadBytes"] = std::stoll(value);
    } else {
      // at() throws std::out_of_range for an option missing from kFieldOf, so an option new to the
      // case tables needs its entry there first. A repeated option lands on the same field and the
      // last value stays.
      request[kFieldOf.at(option)] = value;
    }
  }
  return request;
}

// Splits the worker's output into lines and parses each one as a JSON object. A line that is not
// JSON, or is not an object, throws and so fails the calling test.
std::vector<json::object> answersOf(const std::string& out) {
  std::vector<json::object> answers;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The code below therefore still has to cope with npos: substr then takes the
    // rest of the text.
    EXPECT_NE(end, std::string::npos) << "every answer ends its line";
    answers.push_back(json::parse(out.substr(at, end - at)).as_object());
    // Without the check for npos, end + 1 would wrap to 0 and the loop would parse the output
    // again from its start without end.
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return answers;
}

// Rebuilds a stream's text from its array of lines, so that it can be compared with what the
// one-shot run printed: ["a", "b"] gives "a\nb\n", and an empty array gives the empty text of a
// silent run.
std::string joinedLines(const json::value& lines) {
  std::string text;
  for (const json::value& line : lines.as_array()) text += std::string(line.as_string()) + "\n";
  return text;
}

// Every file under `folder`, by its path inside it, with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A folder that is not there counts as one with no files, since iterating over it would throw.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Keys are relative, so the same picture under case-0 and alone-0 gets the same key and the
      // two maps can be matched by name. Folders themselves are not recorded, so an empty one
      // makes no difference.
      files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
  }
  return files;
}

// Whether two PNG files hold the same pixels (their bytes may differ: the encoder's are
// not the subject here).
bool samePixels(const std::string& a, const std::string& b) {
  // Decodes PNG bytes from memory into one comparable string, or into an empty string when cairo
  // cannot read them.
  const auto pixels = [](const std::string& png) {
    // Cairo's read callback is a plain function pointer, so the lambda below can capture nothing;
    // the bytes and the read position reach it through the closure pointer instead.
    struct Reader {
      const std::string& bytes;
      std::size_t at = 0;
    } reader{png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
          auto* from = static_cast<Reader*>(closure);
          // `at` moves only after this check and so stays within the size, which keeps the
          // unsigned subtraction from wrapping. A truncated picture ends here as a read error, not
          // as a read past the string.
          if (from->bytes.size() - from->at < length) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(data, from->bytes.data() + from->at, length);
          from->at += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    std::string out;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      const int height = cairo_image_surface_get_height(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      // The size goes in front because pixel bytes alone do not tell shapes apart: at four bytes a
      // pixel, 10x20 and 20x10 both hold 800 bytes.
      out = std::to_string(cairo_image_surface_get_width(surface)) + "x" + std::to_string(height);
      out.append(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
                 static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    }
    // Needed after a failed read too: cairo then returns a surface in an error state, not null,
    // and destroying that is allowed.
    cairo_surface_destroy(surface);
    return out;
  };
  const std::string first = pixels(a);
  // Two unreadable pictures would both decode to an empty string and compare equal; the first test
  // makes them count as different.
  return !first.empty() && first == pixels(b);
}

// A case of the table: the one-shot run's options, its files under the case's own folder
// (OUT, replaced), and what "-" reads.
struct Case {
  // Shown as the trace of a failing comparison, so it should tell the case apart from its
  // neighbours in the table.
  const char* name;
  std::vector<std::string> args;
  std::string input = {};
};

// Runs the table cases under one temporary folder. Case i writes to case-i in both runs; the
// one-shot files are then kept as alone-i. GoogleTest builds a new fixture for each test, so the
// numbering starts afresh without clashing.
class DrawingServerTest : public ::testing::Test {
 protected:
  // The case's options with OUT replaced by its folder.
  std::vector<std::string> argsOf(const Case& test, std::size_t index) const {
    // Works on a copy, so the table can be expanded again for the request and yield the same
    // options. Only the first OUT in an argument is replaced: for index 2, "OUT/r.json" becomes
    // case-2/r.json under the temporary folder.
    std::vector<std::string> args = test.args;
    const std::string out = (dir_.path() / ("case-" + std::to_string(index))).string();
    for (std::string& arg : args) {
      if (const auto at = arg.find("OUT"); at != std::string::npos) arg.replace(at, 3, out);
    }
    return args;
  }

  // Runs each case once alone and once as a request of one worker, in order, into the same
  // folders, and checks that each answer is its one-shot run.
  void expectAnswersAreOneShotRuns(const fs::path& program, const std::vector<Case>& cases) {
    // Three passes: run each case alone and set its files aside, send the same cases to one worker
    // as a single input, then compare answer i and folder i with run i.
    std::vector<ProcessRun> alone;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const fs::path folder = dir_.path() / ("case-" + std::to_string(i));
      fs::create_directories(folder);
      TempDir runDir;
      // An empty input is passed as nullopt, so a case cannot ask for a standard input that is
      // present but empty.
      alone.push_back(runProgram(program, argsOf(cases[i], i), runDir.path(),
                                 cases[i].input.empty() ? std::nullopt
                                                        : std::optional(cases[i].input)));
      // Both runs must be given identical paths, since a path may appear in messages, reports or
      // the record and these are compared exactly. So the one-shot files are moved away and an
      // empty folder takes their place, which also keeps them from being mistaken for the
      // worker's.
      fs::rename(folder, dir_.path() / ("alone-" + std::to_string(i)));
      fs::create_directories(folder);
    }
    std::string requests;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // The id is the case's index, which lets the comparison below check that answers come back
      // in the order of the requests.
      requests += json::serialize(requestFor(argsOf(cases[i], i), cases[i].input,
                                             static_cast<int>(i))) + "\n";
    }
    TempDir workerDir;
    const ProcessRun worker = runProgram(program, {"--serve"}, workerDir.path(), requests);
    EXPECT_EQ(worker.status, 0) << worker.err;
    EXPECT_EQ(worker.err, "") << "a worker's run writes its messages into its answer";
    const std::vector<json::object> answers = answersOf(worker.out);
    // Fatal, because the loop below indexes the answers by case.
    ASSERT_THAT(answers, SizeIs(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      const json::object& answer = answers[i];
      EXPECT_EQ(answer.at("id"), json::value(static_cast<int>(i)));
      // The table holds no expected statuses; the one-shot run supplies them. A failing case
      // passes here when the worker fails in the same way.
      EXPECT_EQ(answer.at("status"), json::value(alone[i].status)) << alone[i].err;
      EXPECT_EQ(joinedLines(answer.at("messages")), alone[i].err);
      EXPECT_EQ(joinedLines(answer.at("output")), alone[i].out);
      EXPECT_EQ(answer.at("workerEnds"), json::value(false));
      const fs::path folder = dir_.path() / ("case-" + std::to_string(i));
      const auto served = filesUnder(folder);
      const auto oneShot = filesUnder(dir_.path() / ("alone-" + std::to_string(i)));
      // Equal counts, together with the loop below finding each one-shot file among the served
      // ones, mean that the worker left no extra file either.
      EXPECT_EQ(served.size(), oneShot.size());
      if (alone[i].status == 0) {
        EXPECT_FALSE(oneShot.empty()) << "a run that draws writes files";
      }
      for (const auto& [name, bytes] : oneShot) {
        // The count is tested first because at() would throw on a missing file and end the test
        // before the other files were compared.
        const bool same = served.count(name) != 0 &&
                          (name.ends_with(".png") ? samePixels(served.at(name), bytes)
                                                  : served.at(name) == bytes);
        EXPECT_TRUE(same) << name << " differs from the one-shot run's";
      }
      // The answer's reports are the files' own.
      if (const json::value* screens = answer.if_contains("screens")) {
        for (const json::value& screen : screens->as_array()) {
          const json::value& report = screen.at("report");
          if (report.is_null()) continue;
          const fs::path picture(std::string(screen.at("picture").as_string()));
          ASSERT_TRUE(fs::exists(picture)) << picture;
          fs::path reportFile = picture;
          // The report is looked for beside the picture under the same stem: n.png leads to
          // n.json.
          reportFile.replace_extension(".json");
          if (!fs::exists(reportFile)) continue;  // a single screen's report is named apart
          // Compared as parsed values, so spacing and the order of keys do not matter here; the
          // file's exact bytes were checked against the one-shot run above.
          EXPECT_EQ(report, json::parse(readFile(reportFile)));
        }
      }
    }
  }

  TempDir dir_;
};

// The body is pasted into the JSON text unescaped, so it must hold no quotes, backslashes or
// control characters.
std::string bodyPayload(const std::string& body) {
  return R"({"aps": {"alert": {"title": "Autumn picks", "body": ")" + body +
         R"("}, "category": "expanded"}, "imageIdentifier": "Female"})";
}

TEST_F(DrawingServerTest, TheContentProgramsAnswersAreItsOneShotRuns) {
  const std::string female = (kExamples / "expanded-female.json").string();
  const std::string male = (kExamples / "expanded-male.json").string();
  const std::string titleOnly = (kExamples / "expanded-title-only.json").string();
  const std::string other = (kExamples / "expanded-other-category.json").string();
  std::string longBody;
  // The phrase has 27 characters, so 60 of them make a body of 1620, meant to be longer than the
  // banner's room for text.
  for (int i = 0; i < 60; ++i) longBody += "Wool coats and ankle boots ";
  // Order matters, as one worker runs the cases in turn: failing ones stand between the first
  // drawing and its repeat, so state left behind by an error would show. In the case whose folder
  // cannot be made, OUT/r.json is both the record's file and the parent of the screens' folder,
  // and one path cannot be both.
  const std::vector<Case> cases = {
      {.name = "every screen, with the record",
       .args = {"--notification", female, "--result", "OUT/r.json", "--device", "all",
                "--appearance", "all", "--render-notification-dir", "OUT/screens"}},
      {.name = "two notifications, dark and high contrast, on one screen, with the view",
       .args = {"--notification", male, "--notification", titleOnly, "--result", "OUT/r.json",
                "--render", "OUT/view.png", "--device", "iphone-se-3", "--appearance", "dark",
                "--contrast", "high", "--render-notification", "OUT/n.png", "--render-report",
                "OUT/n.json"}},
      {.name = "a notification not handed to the extension",
       .args = {"--notification", other, "--result", "OUT/r.json", "--device", "iphone-15",
                "--render-notification", "OUT/n.png"}},
      {.name = "the payload's text, a body that is cut",
       .args = {"--notification", "-", "--result", "OUT/r.json", "--device", "iphone-15-pro-max",
                "--render-notification", "OUT/n.png", "--render-report", "OUT/n.json"},
       .input = bodyPayload(longBody)},
      {.name = "an app name and a face the device has not",
       .args = {"--notification", female, "--app-name", "Shop", "--unavailable-face",
                "NoSuchFace", "--device", "iphone-15,iphone-se-3", "--render-notification-dir",
                "OUT/screens"}},
      {.name = "a payload that is not JSON", .args = {"--notification", "-", "--result",
                                                      "OUT/r.json"},
       .input = "{\"aps\": "},
      {.name = "a file that is not there",
       .args = {"--notification", "OUT/none.json", "--result", "OUT/r.json"}},
      {.name = "a payload over the limit",
       .args = {"--notification", female, "--max-payload-bytes", "10", "--result", "OUT/r.json"}},
      {.name = "a usage error",
       .args = {"--notification", female, "--render-report", "OUT/n.json"}},
      {.name = "screens whose folder cannot be made",
       .args = {"--notification", female, "--device", "iphone-15", "--appearance", "all",
                "--render-notification-dir", "OUT/r.json/screens", "--result", "OUT/r.json"}},
      // The first again, after every other: it sees nothing of them.
      {.name = "every screen again, after the others",
       .args = {"--notification", female, "--result", "OUT/r.json", "--device", "all",
                "--appearance", "all", "--render-notification-dir", "OUT/screens"}},
  };
  expectAnswersAreOneShotRuns(kContent, cases);
}

TEST_F(DrawingServerTest, TheBannerToolsAnswersAreItsOneShotRuns) {
  const std::string sunflower = "file://" + (kExamples / "media" / "sunflower.jpg").string();
  // The input files lie directly in the fixture's folder, beside the case folders, so the
  // comparison of written files does not pick them up.
  const std::string withPicture = dir_.writeFile(
      "with-picture.json",
      R"({"alert": true, "displayed": {"title": "Sunflower season", "body": "The first sunflowers of the year are in.", "attachments": [{"url": ")" +
          sunflower + R"(", "type": "public.jpeg"}]}})").string();
  const std::string longTitle = dir_.writeFile(
      "long-title.json",
      R"({"alert": true, "displayed": {"title": "Our autumn collection has arrived in every shop and online today", "subtitle": "New", "body": "b"}})").string();
  const std::string noAlert = dir_.writeFile(
      "no-alert.json", R"({"alert": false, "displayed": {"title": "t"}})").string();
  // For this tool "--result" names the file it reads, while the content program's cases use the
  // same option for a file to be written. The request field is "result" for both.
  const std::vector<Case> cases = {
      {.name = "every screen",
       .args = {"--result", withPicture, "--device", "all", "--appearance", "all",
                "--output-dir", "OUT/screens"}},
      {.name = "one screen, dark and high contrast",
       .args = {"--result", longTitle, "--device", "iphone-se-3", "--appearance", "dark",
                "--contrast", "high", "--output", "OUT/b.png", "--report", "OUT/b.json"}},
      {.name = "no device", .args = {"--result", longTitle, "--output", "OUT/b.png"}},
      {.name = "no alert", .args = {"--result", noAlert, "--output", "OUT/b.png"}},
      {.name = "a result that is not there", .args = {"--result", "OUT/none.json", "--output",
                                                      "OUT/b.png"}},
      {.name = "a usage error", .args = {"--result", longTitle}},
      {.name = "every screen again, after the others",
       .args = {"--result", withPicture, "--device", "all", "--appearance", "all",
                "--output-dir", "OUT/screens"}},
  };
  expectAnswersAreOneShotRuns(kBanner, cases);
}

// A line that is no request is answered (64, saying where it is wrong) and the worker
// reads the next; so is a request whose fields are not a run's.
TEST_F(DrawingServerTest, AMalformedLineIsAnsweredAndTheNextRequestRuns) {
  const std::string female = (kExamples / "expanded-female.json").string();
  // Its id is a string while the malformed requests use numbers, so the test also shows that an id
  // returns with its own JSON type.
  const std::string good = json::serialize(json::object{
      {"id", "good"},
      {"notifications", json::array{json::value(female)}},
      {"device", "iphone-15"},
      {"renderNotification", (dir_.path() / "n.png").string()}});
  // Messages count request lines from 1, so the position of a case is part of its expected text,
  // and inserting one means renumbering those after it. The long line has 65 << 20 = 68157440
  // characters, above the limit of 67108864. In the last case the object is level 1 and the array
  // at column 29 is level 2; the added brackets start at column 30 with level 3, so level 65 opens
  // at column 92.
  const struct {
    std::string line;
    std::string said;
  } kCases[] = {
      {.line = "not json", .said = "request line 1, column 1: not JSON (syntax error)"},
      {.line = "[1, 2]", .said = "request line 2: expected a JSON object, not an array"},
      {.line = R"({"id": 7, "notifications": [{"path": "x"}]})",
       .said = "the request's \"notifications\": expected each item a file's path or "
               "{\"text\": the payload as a string}"},
      {.line = R"({"id": 8, "serve": true})",
       .said = "the request's \"serve\" is not a field of a request"},
      {.line = R"({"id": 9, "device": 15})",
       .said = "the request's \"device\": expected a string, not a number"},
      {.line = std::string(65 << 20, 'x'),
       .said = "request line 6: longer than 67108864 bytes; passed over"},
      {.line = R"({"id": 10, "notifications": [)" + std::string(100, '[') + "]}",
       .said = "request line 7, column 92: nested deeper than 64 levels"},
  };
  std::string requests;
  for (const auto& test : kCases) requests += test.line + "\n";
  // The valid request goes last, so its picture shows that the worker got through each of the bad
  // lines before it.
  requests += good + "\n";
  const ProcessRun worker = runProgram(kContent, {"--serve"}, dir_.path(), requests);
  EXPECT_EQ(worker.status, 0) << worker.err;
  const std::vector<json::object> answers = answersOf(worker.out);
  // One answer per bad line and one for the valid request; fatal, since the checks below index
  // into the answers.
  ASSERT_THAT(answers, SizeIs(std::size(kCases) + 1));
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].said);
    EXPECT_EQ(answers[i].at("status"), json::value(64));
    EXPECT_THAT(joinedLines(answers[i].at("messages")), HasSubstr(kCases[i].said));
    EXPECT_EQ(answers[i].at("workerEnds"), json::value(false));
  }
  // Index 3 is the case with the unknown "serve" field: its line parses as an object, so its id
  // can be returned although the request is refused.
  EXPECT_EQ(answers[3].at("id"), json::value(8)) << "a request's id comes back";
  const json::object& last = answers.back();
  EXPECT_EQ(last.at("id"), json::value("good"));
  EXPECT_EQ(last.at("status"), json::value(0)) << json::serialize(last);
  EXPECT_TRUE(fs::exists(dir_.path() / "n.png"));
}

// Past its time or its memory a request is answered so, and its worker ends (75) without
// reading the next; a worker beside it answers the same requests.
TEST_F(DrawingServerTest, ARequestOverItsBoundsEndsOnlyItsWorker) {
  const std::string female = (kExamples / "expanded-female.json").string();
  // The id doubles as the output folder's name, so requests with different ids write to different
  // folders, even from two workers running at once.
  const auto request = [&](const std::string& folder) {
    return json::serialize(json::object{
               {"id", folder},
               {"notifications", json::array{json::value(female)}},
               {"device", "all"},
               {"appearance", "all"},
               {"renderNotificationDir", (dir_.path() / folder).string()}}) +
           "\n";
  };
  // `over` is both the label of the case and the exact value expected in the answer's "over"
  // field. The limits are set so low that drawing the full set of screens must exceed them.
  const struct {
    const char* over;
    std::vector<std::string> limit;
  } kCases[] = {
      {.over = "time", .limit = {"--serve-time-limit", "0.001"}},
      {.over = "memory", .limit = {"--serve-memory-limit", "1"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.over);
    const std::string over = std::string(test.over);
    ProcessRun bounded;
    ProcessRun beside;
    TempDir besideDir;
    // The unbounded worker runs on its own thread so that both are at work at the same time. It
    // has its own working folder, and its result is written by reference into a variable that
    // outlives the thread.
    std::thread other([&] {
      beside = runProgram(kContent, {"--serve"}, besideDir.path(),
                          request(over + "-beside-1") + request(over + "-beside-2"));
    });
    std::vector<std::string> args{"--serve"};
    args.insert(args.end(), test.limit.begin(), test.limit.end());
    bounded = runProgram(kContent, args, dir_.path(), request(over + "-1") + request(over + "-2"));
    // The join must come before `beside` is read, and before the fatal assertions: one of those
    // returning early would destroy a joinable thread, which terminates the test program.
    other.join();
    EXPECT_EQ(bounded.status, kOverBounds) << bounded.err;
    const std::vector<json::object> answers = answersOf(bounded.out);
    // Two requests were sent, so a single answer shows that the second was left alone.
    ASSERT_THAT(answers, SizeIs(1)) << "the worker read no request after it";
    EXPECT_EQ(answers[0].at("id"), json::value(over + "-1"));
    EXPECT_EQ(answers[0].at("status"), json::value(kOverBounds));
    EXPECT_EQ(answers[0].at("over"), json::value(over));
    EXPECT_EQ(answers[0].at("workerEnds"), json::value(true));
    EXPECT_EQ(beside.status, 0) << beside.err;
    const std::vector<json::object> besideAnswers = answersOf(beside.out);
    ASSERT_THAT(besideAnswers, SizeIs(2));
    for (const json::object& answer : besideAnswers) {
      EXPECT_EQ(answer.at("status"), json::value(0));
      // Asking for all devices and all appearances gives six screens; this count changes when a
      // device or an appearance is added.
      EXPECT_THAT(answer.at("screens").as_array(), SizeIs(6));
    }
  }
}

// An extension's fatal fault aborts its process on the device, and the one-shot run ends
// by SIGABRT: the worker answers with the run's status and messages, then ends by it.
TEST_F(DrawingServerTest, ARunThatEndsByASignalIsAnsweredAndEndsTheWorkerByIt) {
  // Declaring this particular face unavailable is what makes the run abort; the same arguments
  // serve the one-shot run and both requests.
  const std::vector<std::string> args{
      "--notification", (kExamples / "expanded-female.json").string(), "--unavailable-face",
      "AppleSDGothicNeo-Medium", "--result", (dir_.path() / "r.json").string()};
  TempDir aloneDir;
  const ProcessRun alone = runProgram(kContent, args, aloneDir.path());
  // Checked first and fatally: if the one-shot run did not abort, the comparison with the worker
  // would say nothing about signals. A death by signal is reported as 128 plus its number, so 134
  // for SIGABRT, which is 6.
  ASSERT_EQ(alone.status, 128 + SIGABRT) << alone.err;
  // The two requests differ only in their id, so the lone answer with id 1 shows that the worker
  // ended before answering the second.
  const std::string requests = json::serialize(requestFor(args, "", 1)) + "\n" +
                               json::serialize(requestFor(args, "", 2)) + "\n";
  const ProcessRun worker = runProgram(kContent, {"--serve"}, dir_.path(), requests);
  EXPECT_EQ(worker.status, 128 + SIGABRT);
  const std::vector<json::object> answers = answersOf(worker.out);
  ASSERT_THAT(answers, SizeIs(1));
  EXPECT_EQ(answers[0].at("id"), json::value(1));
  EXPECT_EQ(answers[0].at("status"), json::value(128 + SIGABRT));
  EXPECT_EQ(answers[0].at("signal"), json::value("SIGABRT"));
  EXPECT_EQ(answers[0].at("workerEnds"), json::value(true));
  // What the run printed before it aborted must still reach the answer, the same text as the
  // one-shot run left on its error stream.
  EXPECT_EQ(joinedLines(answers[0].at("messages")), alone.err);
}

// A worker takes its runs from the requests only, and ends at the end of its input.
TEST_F(DrawingServerTest, TheWorkersCommandLineHoldsNoRunsOptions) {
  // Rows with status 64 add a run's option to the serving command line; rows with status 0 hold
  // only serving options and get no requests. An empty `said` matches whatever the worker printed,
  // so those rows do not check the error stream.
  const struct {
    fs::path program;
    std::vector<std::string> args;
    int status;
    const char* said;
  } kCases[] = {
      {.program = kContent, .args = {"--serve", "--device", "iphone-15"}, .status = 64,
       .said = "--device: is a run's option"},
      {.program = kBanner, .args = {"--serve", "--output", "b.png"}, .status = 64,
       .said = "--output: is a run's option"},
      {.program = kContent, .args = {"--serve"}, .status = 0, .said = ""},
      {.program = kBanner, .args = {"--serve", "--serve-time-limit", "5"}, .status = 0,
       .said = ""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.args.back());
    // An empty string, not a missing input: the worker finds the end of its input at once, which
    // is how the rows with status 0 come to finish.
    const ProcessRun run = runProgram(test.program, test.args, dir_.path(), std::string());
    EXPECT_EQ(run.status, test.status);
    EXPECT_THAT(run.err, HasSubstr(test.said));
    // Standard output carries answers only, so with no request read it stays empty, also when the
    // command line is refused.
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
