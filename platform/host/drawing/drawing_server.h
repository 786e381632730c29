// File: platform/host/drawing/drawing_server.h
//
// The serving mode of the two drawing programs (--serve): a worker that has loaded what
// does not change between runs (the bundle, its storyboard and catalogue, the device table,
// the fonts once drawn) reads requests on standard input and writes answers on standard
// output, one JSON document per line each, a run of its one-shot command line per request.
// docs/content-program.md gives the protocol; in short:
//
//   request  {"id": ANY, FIELD: VALUE, ...}   the fields stand for the one-shot options
//   answer   {"id": ANY, "status": N, "messages": [LINE, ...], "output": [LINE, ...],
//             "workerEnds": false, ...the program's own members ("screens", "result")}
//
// A request's run is the one-shot run: its options are parsed by the same parser (a
// request's usage error is the run's, 64, and the worker goes on), what it writes on
// standard error comes back as "messages" (standard output as "output": the answer line is
// the only thing the worker writes there), and "status" is the one-shot run's exit status.
// A line that is not a JSON object gets an answer of status 64 saying where it is wrong.
//
// Bounds, as a one-shot run has them: the pictures' own (the decoders' pixel bounds), a
// time limit and a memory limit (the worker's peak resident memory). A request that goes
// over either gets its answer ("over": "time" or "memory", "workerEnds": true) and ends the
// worker with exit status 75 (EX_TEMPFAIL): the client starts another. A run that ends by a
// signal, as an extension's fatal fault does (SIGABRT), answers with the status a one-shot
// run gives (128 + the signal's number, "signal": "SIGABRT") and ends the worker by it.
//
// Thread contract: serve() on the main thread, which runs each request; a watcher thread
// of its own keeps the bounds and writes the answer of a request past them.
//
// Example:
//   platform::DrawingServer server(options.serve, preamble);
//   return server.serve([&](const boost::json::object& request) { return runOne(request); });

#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <ostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/drawing/drawing_screen.h"
#include "platform/render/render_report.h"

namespace CLI {
class App;
}  // namespace CLI

namespace platform {

// The exit status of a worker that a request took past its bounds.
inline constexpr int kExitServeOverBounds = 75;  // EX_TEMPFAIL: start another worker
// The longest request line; a longer one is answered as malformed and passed over.
inline constexpr std::size_t kMaximumRequestBytes = std::size_t{64} << 20;

struct DrawingServeOptions {
  bool serve = false;
  double timeLimitSeconds = 120.0;        // a request's time: as the review bounds a run
  std::uint64_t memoryLimitMiB = 1024;    // the worker's peak resident memory
};

// Adds --serve, --serve-time-limit SECONDS and --serve-memory-limit MIB.
void addServeOptions(CLI::App& app, DrawingServeOptions& options);

// One field of a request, and the one-shot option it stands for.
struct DrawingRequestField {
  enum class Kind {
    kText,   // a string: the option once with it
    kTexts,  // an array of strings: the option once per item
    kCount,  // a non-negative integer: the option once with it in decimal
    kOwn,    // read by the program's own reader (requestCommandLine's `own`)
  };
  std::string_view name;    // "renderNotificationDir"
  std::string_view option;  // "--render-notification-dir"
  Kind kind = Kind::kText;
};

// The one-shot command line (after the program's name) that `request` stands for, by
// `fields`, "id" aside; absent with `error` naming the field that is unknown or of the
// wrong type. A field of kind kOwn is read by `own`, which appends its arguments, or gives
// false with `error` set.
[[nodiscard]] std::optional<std::vector<std::string>> requestCommandLine(
    const boost::json::object& request, std::span<const DrawingRequestField> fields,
    std::string* error,
    const std::function<bool(const DrawingRequestField& field, const boost::json::value& value,
                             std::vector<std::string>& args, std::string* error)>& own = {});

// What a request's run gives back: its exit status and the program's members of the answer.
struct DrawingRun {
  int status = 0;
  boost::json::object answer;
};

// The answer's "screens": each screen the run drew or tried (its status given), in order:
// {"folder": "iphone-15-dark" or null, "device": slug or null, "appearance", "status",
// "picture": its file or null, "report": the render report as written to its file, or
// null}. `reports` holds each screen's report when it was written.
[[nodiscard]] boost::json::array screensAnswer(
    std::span<const DrawingScreen> screens, std::span<const std::optional<int>> statuses,
    std::span<const std::optional<boost::json::object>> reports);

// For a program's command-line callback: with --serve, a run's option (any but --serve's)
// is a usage error, since each request gives its run's options.
void refuseRunOptionsWhenServing(const CLI::App& app);

// Parses a request's one-shot command line `args` (after the program's name) with `parse`
// (the program's own parser, given argc, argv and the streams for help and errors).
// Nothing when the run goes on; otherwise the exit status that ends it, its usage error
// written on standard error as the one-shot run writes it.
[[nodiscard]] std::optional<int> parseRequestCommandLine(
    std::span<const std::string> args,
    const std::function<std::optional<int>(int argc, const char* const* argv, std::ostream& out,
                                           std::ostream& err)>& parse);

class DrawingServer {
 public:
  // `preamble`: what a one-shot run writes on standard error before it reads its inputs
  // (the bundle's notes), which the worker wrote once: every answer's messages begin
  // with it.
  DrawingServer(DrawingServeOptions options, std::string preamble);
  ~DrawingServer();
  DrawingServer(const DrawingServer&) = delete;
  DrawingServer& operator=(const DrawingServer&) = delete;

  using Runner = std::function<DrawingRun(const boost::json::object& request)>;
  // Answers each request line with `run` until standard input ends (0), or a request ends
  // the worker (75, or by the signal that ended its run).
  int serve(const Runner& run);

 private:
  struct State;
  State* state_;
};

}  // namespace platform
