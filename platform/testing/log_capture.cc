#include "platform/testing/log_capture.h"

#include "platform/foundation/log.h"
#include "platform/foundation/process_context.h"

namespace platform::testing {

LogCapture::LogCapture() : environment_(ProcessContext::current()) {
  environment_.setLogSink([this](std::string_view line) { receive(this, line); });
}

// Once setLogSink returns no writer can still be inside receive(): the log calls the sink
// under its own lock, which setLogSink takes too.
LogCapture::~LogCapture() { environment_.setLogSink({}); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::string LogCapture::output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string bytes;
  for (const std::string& line : lines_) {
    bytes += line;
    bytes += '\n';
  }
  return bytes;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void LogCapture::receive(void* context, std::string_view line) {
  auto* capture = static_cast<LogCapture*>(context);
  std::lock_guard<std::mutex> lock(capture->mutex_);
  capture->lines_.emplace_back(line);
}

}  // namespace platform::testing
