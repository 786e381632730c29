#include "platform/host/drawing/drawing_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <CLI/App.hpp>
#include <CLI/Validators.hpp>
#include <algorithm>
#include <atomic>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/json_document.h"
#include "platform/foundation/operating_system.h"
#include "platform/foundation/process_context.h"
#include "platform/foundation/write_all.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/host_message.h"
#include "platform/host/shared/result_document.h"

namespace platform {
namespace {

// Deeper than any request: a payload's own nesting is bounded at 32 where it is read.
constexpr std::size_t kMaximumRequestDepth = 64;

// What the worker's fatal-signal handler needs, kept where a handler may read it: the
// answer's descriptor, the messages' capture and the running request's id as JSON.
struct SignalAnswer {
  int answers = -1;
  int messages = -1;
  std::atomic<bool> active{false};  // lock-free, so the handler may read it
  static_assert(std::atomic<bool>::is_always_lock_free);
  char id[4096] = "null";
  std::size_t idLength = 4;
};
SignalAnswer gSignalAnswer;

// Only async-signal-safe calls from here to the end of onFatalSignal.
void put(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void put(int fd, const char* text) { put(fd, text, std::strlen(text)); }

// The captured messages as the members of a JSON array of lines, escaped by hand.
void putMessageLines(int fd, int capture) {
  char in[4096];
  char out[4096 * 6 + 8];
  bool inLine = false;
  bool first = true;
  off_t at = 0;
  while (true) {
    const ssize_t n = ::pread(capture, in, sizeof in, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    std::size_t used = 0;
    for (ssize_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(in[i]);
      if (!inLine) {
        if (!first) out[used++] = ',';
        out[used++] = '"';
        inLine = true;
        first = false;
      }
      if (c == '\n') {
        out[used++] = '"';
        inLine = false;
      } else if (c == '"' || c == '\\') {
        out[used++] = '\\';
        out[used++] = static_cast<char>(c);
      } else if (c < 0x20 || c >= 0x80) {
        // Bytes past ASCII too: the handler cannot tell whether they are whole characters.
        static const char kHex[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        std::memcpy(out + used, escaped, sizeof escaped);
        used += sizeof escaped;
      } else {
        out[used++] = static_cast<char>(c);
      }
    }
    put(fd, out, used);
  }
  if (inLine) put(fd, "\"");
}

const char* signalStatus(int signal) {
  switch (signal) {
    case SIGABRT: return "134,\"signal\":\"SIGABRT\"";
    case SIGSEGV: return "139,\"signal\":\"SIGSEGV\"";
    case SIGBUS: return "135,\"signal\":\"SIGBUS\"";
    case SIGFPE: return "136,\"signal\":\"SIGFPE\"";
    case SIGILL: return "132,\"signal\":\"SIGILL\"";
    default: return "null";
  }
}

// A run that ends the process by a signal (an extension's fatal fault aborts, as on the
// device) still gets its answer, then the process ends by the signal as a one-shot run
// would. SA_RESETHAND: the raise below meets the default action.
void onFatalSignal(int signal) {
  SignalAnswer& at = gSignalAnswer;
  if (at.active.exchange(false)) {
    put(at.answers, "{\"id\":");
    put(at.answers, at.id, at.idLength);
    put(at.answers, ",\"status\":");
    put(at.answers, signalStatus(signal));
    put(at.answers, ",\"messages\":[");
    putMessageLines(at.answers, at.messages);
    put(at.answers, "],\"output\":[],\"workerEnds\":true}\n");
  }
  ::raise(signal);
}

void watchFatalSignals() {
  static char alternateStack[64 << 10];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_handler = onFatalSignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    ::sigaction(signal, &action, nullptr);
  }
}

// Everything `fd` holds from its start.
std::string readWhole(int fd) {
  std::string bytes;
  char buffer[16384];
  off_t at = 0;
  while (true) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// `text` with each malformed UTF-8 sequence replaced by U+FFFD, so that the answer is
// JSON every reader takes.
std::string validUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool good = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; good && k < length; ++k) {
      good = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (good && length > 1) {
      // Overlong forms, surrogates and values past U+10FFFF are not characters.
      const auto second = static_cast<unsigned char>(text[i + 1]);
      good = !(c == 0xC0 || c == 0xC1) && !(c == 0xE0 && second < 0xA0) &&
             !(c == 0xED && second >= 0xA0) && !(c == 0xF0 && second < 0x90) &&
             !(c == 0xF4 && second >= 0x90) && c <= 0xF4;
    }
    if (!good) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

boost::json::array lines(std::string_view text) {
  boost::json::array out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out.emplace_back(validUTF8(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// A memory file that keeps what a run writes on one of its standard streams.
int makeCapture(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd >= 0) ::fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}

// The request lines of a descriptor, each at most kMaximumRequestBytes.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  enum class Result { kLine, kTooLong, kEnd };
  // The next line, without its line feed (the last may have none); kTooLong once a longer
  // line has been passed over to its end.
  Result next(std::string& line) {
    bool skipping = false;
    while (true) {
      const std::size_t end = pending_.find('\n', scanned_);
      if (end != std::string::npos) {
        const bool whole = !skipping && end <= kMaximumRequestBytes;
        if (whole) line.assign(pending_, 0, end);
        pending_.erase(0, end + 1);
        scanned_ = 0;
        return whole ? Result::kLine : Result::kTooLong;
      }
      scanned_ = pending_.size();
      if (pending_.size() > kMaximumRequestBytes) {
        skipping = true;
        pending_.clear();
        scanned_ = 0;
      }
      if (ended_) {
        if (skipping) return Result::kTooLong;
        if (pending_.empty()) return Result::kEnd;
        line = std::move(pending_);
        pending_.clear();
        scanned_ = 0;
        return Result::kLine;
      }
      char buffer[65536];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended_ = true;
      } else {
        pending_.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }

 private:
  int fd_;
  std::string pending_;
  std::size_t scanned_ = 0;  // pending_ holds no line feed before this
  bool ended_ = false;
};

void restart(int capture) {
  if (::ftruncate(capture, 0) != 0) return;
  ::lseek(capture, 0, SEEK_SET);
}

}  // namespace

void addServeOptions(CLI::App& app, DrawingServeOptions& options) {
  app.add_flag("--serve", options.serve,
               "Stay loaded: read one request a line on standard input and write one answer a "
               "line on standard output, a run of this command line each (see "
               "docs/content-program.md)");
  app.add_option("--serve-time-limit", options.timeLimitSeconds,
                 "With --serve, a request's time: past it the worker answers so and ends (75)")
      ->check(CLI::Range(0.001, 86400.0))
      ->capture_default_str()
      ->type_name("SECONDS");
  app.add_option("--serve-memory-limit", options.memoryLimitMiB,
                 "With --serve, the worker's peak resident memory in MiB: past it the request "
                 "is answered so and the worker ends (75)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 20))
      ->capture_default_str()
      ->type_name("MIB");
}

std::optional<std::vector<std::string>> requestCommandLine(
    const boost::json::object& request, std::span<const DrawingRequestField> fields,
    std::string* error,
    const std::function<bool(const DrawingRequestField&, const boost::json::value&,
                             std::vector<std::string>&, std::string*)>& special) {
  std::vector<std::string> args;
  const auto wrong = [error](std::string_view name, std::string_view expected,
                             const boost::json::value& value) {
    *error = "the request's \"" + std::string(name) + "\": expected " + std::string(expected) +
             ", not " + std::string(JSONKindName(value));
    return std::nullopt;
  };
  for (const auto& [key, value] : request) {
    const std::string_view name = key;
    if (name == "id") continue;
    const auto field = std::find_if(fields.begin(), fields.end(), [name](const auto& f) {
      return f.name == name;
    });
    if (field == fields.end()) {
      std::string known = "id";
      for (const DrawingRequestField& f : fields) known += ", " + std::string(f.name);
      *error = "the request's \"" + std::string(name) + "\" is not a field of a request (" +
               known + ")";
      return std::nullopt;
    }
    const std::string option(field->option);
    switch (field->kind) {
      case DrawingRequestField::Kind::kOwn:
        if (!special || !special(*field, value, args, error)) return std::nullopt;
        break;
      case DrawingRequestField::Kind::kText:
        if (!value.is_string()) return wrong(name, "a string", value);
        args.insert(args.end(), {option, std::string(value.get_string())});
        break;
      case DrawingRequestField::Kind::kTexts:
        if (!value.is_array()) return wrong(name, "an array of strings", value);
        for (const boost::json::value& item : value.get_array()) {
          if (!item.is_string()) return wrong(name, "an array of strings", item);
          args.insert(args.end(), {option, std::string(item.get_string())});
        }
        break;
      case DrawingRequestField::Kind::kCount:
        if (value.is_uint64()) {
          args.insert(args.end(), {option, std::to_string(value.get_uint64())});
        } else if (value.is_int64() && value.get_int64() >= 0) {
          args.insert(args.end(), {option, std::to_string(value.get_int64())});
        } else {
          return wrong(name, "a non-negative integer", value);
        }
        break;
    }
  }
  return args;
}

boost::json::array screensAnswer(std::span<const DrawingScreen> screens,
                                 std::span<const std::optional<int>> statuses,
                                 std::span<const std::optional<boost::json::object>> reports) {
  boost::json::array answer;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (i >= statuses.size() || !statuses[i]) continue;
    const DrawingScreen& screen = screens[i];
    const bool written = *statuses[i] == kExitSuccess && !screen.pictureFile.empty();
    boost::json::object entry;
    entry["folder"] = screen.folder.empty()
                          ? boost::json::value()
                          : boost::json::value(screen.folder.filename().string());
    entry["device"] = screen.device ? boost::json::value(screen.device->slug) : boost::json::value();
    entry["appearance"] = screen.appearanceName();
    entry["status"] = *statuses[i];
    entry["picture"] = written ? boost::json::value(screen.pictureFile.string()) : boost::json::value();
    entry["report"] = written && i < reports.size() && reports[i] ? boost::json::value(*reports[i])
                                                                  : boost::json::value();
    answer.emplace_back(std::move(entry));
  }
  return answer;
}

void refuseRunOptionsWhenServing(const CLI::App& app) {
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    if (option->count() > 0 && name.rfind("--serve", 0) != 0) {
      throw CLI::ValidationError(
          name, "is a run's option: with --serve each request gives its run's options");
    }
  }
}

std::optional<int> parseRequestCommandLine(
    std::span<const std::string> args,
    const std::function<std::optional<int>(int, const char* const*, std::ostream&,
                                           std::ostream&)>& parse) {
  std::vector<const char*> argv{hostProgramName().c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const std::optional<int> stop = parse(static_cast<int>(argv.size()), argv.data(), out, err);
  if (stop) (void)writeAll(STDERR_FILENO, err.str());
  return stop;
}

struct DrawingServer::State {
  DrawingServeOptions options;
  std::string preamble;
  int requests = -1;  // the worker's standard input, kept for requests alone
  int answers = -1;   // its standard output, kept for answers alone
  int errors = -1;    // its standard error, between requests
  int messages = -1;  // a run's standard error
  int output = -1;    // a run's standard output

  std::mutex mutex;
  std::condition_variable changed;
  bool active = false;  // a request runs
  bool stopping = false;
  OperatingSystem::Clock::time_point deadline;
  std::string id = "null";
  std::thread watcher;

  // Under `mutex`.
  void writeAnswer(const boost::json::object& answer) {
    const std::string line = boost::json::serialize(answer) + "\n";
    put(answers, line.data(), line.size());
  }

  boost::json::object answerFor(int status) {
    boost::json::object answer;
    boost::system::error_code ignored;
    answer["id"] = boost::json::parse(id, ignored);
    answer["status"] = status;
    answer["messages"] = lines(readWhole(messages));
    answer["output"] = lines(readWhole(output));
    answer["workerEnds"] = false;
    return answer;
  }

  // The watcher's: a request past a bound is answered, and the worker ends.
  [[noreturn]] void endOverBounds(std::string_view over, double limit) {
    gSignalAnswer.active = false;
    abandonResultWriting();
    boost::json::object answer = answerFor(kExitServeOverBounds);
    answer["over"] = over;
    answer["limit"] = limit;
    answer["workerEnds"] = true;
    writeAnswer(answer);
    ::_exit(kExitServeOverBounds);
  }

  void watch() {
    std::unique_lock lock(mutex);
    const std::uint64_t memoryLimit = options.memoryLimitMiB << 20;
    while (!stopping) {
      if (!active) {
        changed.wait(lock, [this] { return active || stopping; });
        continue;
      }
      if (os().peakMemoryBytes() > memoryLimit) {
        endOverBounds("memory", static_cast<double>(options.memoryLimitMiB));
      }
      const auto now = os().now();
      if (now >= deadline) endOverBounds("time", options.timeLimitSeconds);
      // The peak is looked at often enough that a run cannot grow far past it unseen.
      const auto next = std::min(deadline, now + std::chrono::milliseconds(10));
      (void)os().waitUntil(changed, lock, next, [this] { return !active || stopping; });
    }
  }
};

DrawingServer::DrawingServer(DrawingServeOptions options, std::string preamble)
    : state_(new State) {
  state_->options = options;
  state_->preamble = std::move(preamble);
}

DrawingServer::~DrawingServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  if (state_->watcher.joinable()) state_->watcher.join();
  delete state_;
}

int DrawingServer::serve(const Runner& run) {
  State& state = *state_;
  // The requests and answers keep descriptors of their own; the run's standard streams
  // are the captures, and its standard input is empty.
  state.requests = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  state.answers = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  state.errors = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  state.messages = makeCapture("request-messages");
  state.output = makeCapture("request-output");
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (state.requests < 0 || state.answers < 0 || state.errors < 0 || state.messages < 0 ||
      state.output < 0 || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 ||
      ::dup2(state.output, STDOUT_FILENO) < 0) {
    writeHostMessage(std::string("--serve: the standard streams cannot be set up: ") +
                     std::strerror(errno));
    return kExitCannotCreate;
  }
  ::close(nothing);
  gSignalAnswer.answers = state.answers;
  gSignalAnswer.messages = state.messages;
  watchFatalSignals();
  state.watcher = std::thread([&state] { state.watch(); });

  LineReader reader{state.requests};
  std::string line;
  std::size_t lineNumber = 0;
  while (true) {
    const LineReader::Result read = reader.next(line);
    if (read == LineReader::Result::kEnd) break;
    ++lineNumber;
    const bool tooLong = read == LineReader::Result::kTooLong;
    if (!tooLong && line.find_first_not_of(" \t\r") == std::string::npos) continue;

    // A line that is no request is answered by the worker itself.
    JSONParseFailure failure;
    std::optional<boost::json::value> request;
    std::string malformed;
    const std::string where = "request line " + std::to_string(lineNumber);
    if (tooLong) {
      malformed = where + ": longer than " + std::to_string(kMaximumRequestBytes) +
                  " bytes; passed over";
    } else if (!(request = parseJSONDocument(line, kMaximumRequestDepth, &failure))) {
      malformed = where + ", column " + std::to_string(failure.position.column) + ": " +
                  (failure.tooDeep ? "nested deeper than " + std::to_string(kMaximumRequestDepth) +
                                         " levels"
                                   : "not JSON (" + failure.message + ")");
    } else if (!request->is_object()) {
      malformed = where + ": expected a JSON object, not " + std::string(JSONKindName(*request));
    }
    std::string id = "null";
    if (malformed.empty()) {
      if (const boost::json::value* given = request->as_object().if_contains("id")) {
        id = boost::json::serialize(*given);
      }
    }
    {
      std::lock_guard lock(state.mutex);
      restart(state.messages);
      restart(state.output);
      state.id = id;
      if (malformed.empty() && id.size() < sizeof gSignalAnswer.id) {
        std::memcpy(gSignalAnswer.id, id.data(), id.size());
        gSignalAnswer.idLength = id.size();
      } else {
        std::memcpy(gSignalAnswer.id, "null", 4);
        gSignalAnswer.idLength = 4;
      }
    }
    if (!malformed.empty()) {
      const std::string said = hostProgramName() + ": " + malformed + "\n";
      put(state.messages, said.data(), said.size());
      std::lock_guard lock(state.mutex);
      state.writeAnswer(state.answerFor(kExitUsage));
      continue;
    }
    put(state.messages, state.preamble.data(), state.preamble.size());
    ::dup2(state.messages, STDERR_FILENO);
    {
      std::lock_guard lock(state.mutex);
      state.active = true;
      state.deadline = os().now() + std::chrono::duration_cast<OperatingSystem::Clock::duration>(
                                        std::chrono::duration<double>(state.options.timeLimitSeconds));
    }
    state.changed.notify_all();
    gSignalAnswer.active = true;
    DrawingRun done = run(request->as_object());
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::lock_guard lock(state.mutex);
    gSignalAnswer.active = false;
    state.active = false;
    state.changed.notify_all();
    ::dup2(state.errors, STDERR_FILENO);
    boost::json::object answer = state.answerFor(done.status);
    for (auto& [key, value] : done.answer) answer[key] = std::move(value);
    state.writeAnswer(answer);
  }
  return kExitSuccess;
}

}  // namespace platform
