#include "platform/foundation/ns_file_manager.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process_context.h"

namespace platform {

namespace {

// NSCocoaErrorDomain codes, as the platform numbers them.
enum : long {
  NSFileNoSuchFileError = 4,
  NSFileWriteUnknownError = 512,
  NSFileWriteNoPermissionError = 513,
  NSFileWriteInvalidFileNameError = 514,
  NSFileWriteFileExistsError = 516,
  NSFileWriteUnsupportedSchemeError = 518,
};

long codeForErrno(int number) {
  switch (number) {
    case ENOENT:
    case ENOTDIR:
      return NSFileNoSuchFileError;
    case EEXIST:
    case ENOTEMPTY:
      return NSFileWriteFileExistsError;
    case EACCES:
    case EPERM:
    case EROFS:
      return NSFileWriteNoPermissionError;
    case ENAMETOOLONG:
      return NSFileWriteInvalidFileNameError;
    default:
      return NSFileWriteUnknownError;
  }
}

// Paths go into the text escaped, so that an odd file name cannot break a log line that
// shows the description.
std::string describeMove(const std::string& from, const std::string& to) {
  return "\"" + logSafeText(from) + "\" could not be moved to \"" + logSafeText(to) + "\"";
}

std::shared_ptr<NSError> moveError(long code, const std::string& from, const std::string& to,
                                   const std::string& reason) {
  return NSError::errorWithDomain(NSCocoaErrorDomain, code,
                                  describeMove(from, to) + ": " + reason + ".");
}

// A local file URL's path, or empty with `reason` set. A host other than the local one
// names a file on another machine, which a rename cannot reach.
std::string localPath(const std::shared_ptr<NSURL>& url, const char* role, std::string* reason) {
  if (url == nullptr) {
    *reason = std::string("the ") + role + " URL is absent";
    return {};
  }
  if (!url->isFileURL()) {
    *reason =
        std::string("the ") + role + " URL is not a file URL: " + logSafeURL(url->absoluteString());
    return {};
  }
  const std::string host = url->host();
  if (!host.empty() && host != "localhost") {
    *reason = std::string("the ") + role +
              " URL names a file on another host: " + logSafeURL(url->absoluteString());
    return {};
  }
  return url->path();
}

}  // namespace

std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
  return ProcessContext::current().fileManager();
}

bool NSFileManager::moveItemAtURL(const std::shared_ptr<NSURL>& source,
                                  const std::shared_ptr<NSURL>& destination,
                                  std::shared_ptr<NSError>* error) {
  std::string reason;
  const std::string from = localPath(source, "source", &reason);
  const std::string to = reason.empty() ? localPath(destination, "destination", &reason) : "";
  if (!reason.empty()) {
    setError(error, NSError::errorWithDomain(NSCocoaErrorDomain, NSFileWriteUnsupportedSchemeError,
                                             "The file could not be moved: " + reason + "."));
    return false;
  }
  // The system calls take C strings: a NUL byte would silently cut the path short and move
  // the file somewhere the caller did not name.
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    setError(error, moveError(NSFileWriteInvalidFileNameError, from, to,
                              "the path holds a NUL character"));
    return false;
  }
  if (from.empty() || to.empty()) {
    setError(error, moveError(NSFileNoSuchFileError, from, to, "the path is empty"));
    return false;
  }

  // The operating system's move never replaces what is at `to`, not even a file that
  // appears while it runs.
  const SystemResult<> moved = os().moveFile(from, to);
  if (moved.ok()) return true;
  const int failure = moved.error;
  setError(error, moveError(codeForErrno(failure), from, to, errnoText(failure)));
  return false;
}

}  // namespace platform
