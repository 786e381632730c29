// File: platform/foundation/curl_transfer_file.cc
//
// The response side of a CurlTransfer: each hop's header lines and the end of its
// headers, the body streamed into the download file, and that file's life (made, finished,
// discarded, removed if unmoved, and the engine's list of files to discard when the
// process ends at once). The body and the file go through the engine's operating system,
// so that a test can make the disk fail. The handle's setup, the hops and the errors are in
// curl_transfer.cc.

#include "platform/foundation/curl_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/foundation/ascii_case.h"
#include "platform/foundation/log.h"

namespace platform {

namespace {

// A response's header block, interim ones included, is refused above this; curl's own
// limit is per line, so without it an endless stream of short header lines never ends.
constexpr std::size_t kMaximumHeaderBytes = 256 * 1024;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::filesystem::path downloadDirectoryFor(OperatingSystem& os,
                                           const NSURLSessionConfiguration& configuration) {
  if (!configuration.downloadDirectory.empty()) return configuration.downloadDirectory;
  return os.temporaryFolder();
}

}  // namespace

SystemResult<TemporaryFile> DownloadFileList::create(const std::filesystem::path& folder,
                                                     std::string_view prefix) {
  std::lock_guard lock(mutex_);
  if (closed_) return {.value = {}, .error = ECANCELED};
  SystemResult<TemporaryFile> made = os_.makeTemporaryFile(folder, prefix, ".tmp");
  if (made.ok()) paths_.insert(made.value.path.string());
  return made;
}

void DownloadFileList::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.erase(path);
}

void DownloadFileList::discardAllNow() {
  std::lock_guard lock(mutex_);
  for (const std::string& path : paths_) (void)os_.removeFile(path);
  paths_.clear();
  closed_ = true;
}

CurlTransfer::~CurlTransfer() {
  discardFile();
  if (!filePath_.empty()) files_.forget(filePath_.string());
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
}

std::shared_ptr<NSURL> CurlTransfer::finishFile(bool succeeded) {
  if (!succeeded || fd_ < 0) {
    discardFile();
    return nullptr;
  }
  struct stat status {};
  if (fstat(fd_, &status) == 0) {
    fileIdentity_ = {static_cast<std::uintmax_t>(status.st_dev),
                     static_cast<std::uintmax_t>(status.st_ino)};
  }
  ::close(fd_);
  fd_ = -1;
  return NSURL::fileURLWithPath(filePath_.string());
}

void CurlTransfer::removeUnmovedFile() {
  if (filePath_.empty()) return;
  // Only the file this transfer wrote: what the completion put under its name instead
  // (a link, another file) stays. A name that cannot be looked at is left alone.
  if (fileIdentity_) {
    const SystemResult<FileStatus> named = files_.os().linkStatus(filePath_);
    if (named.ok() && named.value.device == fileIdentity_->first &&
        named.value.inode == fileIdentity_->second) {
      (void)files_.os().removeFile(filePath_);
    }
  }
  files_.forget(filePath_.string());
  filePath_.clear();
}

void CurlTransfer::discardFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    (void)files_.os().removeFile(filePath_);
    files_.forget(filePath_.string());
    filePath_.clear();
  }
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* context) {
  auto* self = static_cast<CurlTransfer*>(context);
  self->lastArrival_ = self->files_.os().now();
  const size_t length = size * count;
  return self->header(std::string_view(data, length)) ? length : 0;
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* context) {
  auto* self = static_cast<CurlTransfer*>(context);
  self->lastArrival_ = self->files_.os().now();
  const size_t length = size * count;
  return self->body(data, length) ? length : CURL_WRITEFUNC_ERROR;
}

// One header line of the current hop. False aborts the transfer (failure_ says why).
bool CurlTransfer::header(std::string_view line) {
  // Trailers of a chunked body come through here too; they change nothing.
  if (hopHeadersEnded_) return true;
  hopHeaderBytes_ += line.size();
  if (hopHeaderBytes_ > kMaximumHeaderBytes) {
    failure_ = NSURLErrorBadServerResponse;
    return false;
  }
  const std::string_view text = trimmed(line);
  if (text.substr(0, 5) == "HTTP/") {
    // A new header block: the first, or the real one after an interim 1xx answer.
    hopHeaders_.clear();
    hopLocation_.reset();
    hopStatus_ = 0;
    const size_t space = text.find(' ');
    if (space != std::string_view::npos) {
      hopStatus_ = std::strtol(std::string(text.substr(space + 1, 3)).c_str(), nullptr, 10);
    }
    return true;
  }
  if (text.empty()) return headersEnded();
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string name = asciiLowerCase(trimmed(text.substr(0, colon)));
  const std::string value(trimmed(text.substr(colon + 1)));
  if (name == "location") hopLocation_ = value;
  auto [it, inserted] = hopHeaders_.emplace(name, value);
  if (!inserted) it->second += ", " + value;
  if (name == "content-length") {
    // RFC 9112 6.3: lengths that differ (in two lines or in one list) leave the body's end
    // unknown, which is a framing error; the same length repeated is the one length.
    std::string_view list = it->second;
    const std::string_view first = trimmed(list.substr(0, list.find(',')));
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      if (trimmed(list.substr(0, comma)) != first || first.empty()) {
        failure_ = NSURLErrorBadServerResponse;
        return false;
      }
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    it->second = std::string(first);
  }
  return true;
}

bool CurlTransfer::headersEnded() {
  if (hopStatus_ >= 100 && hopStatus_ < 200) return true;  // the final block follows
  hopHeadersEnded_ = true;
  hopIsRedirect_ = isFollowedRedirect(hopStatus_) && hopLocation_.has_value();

  std::string mimeType;
  if (auto it = hopHeaders_.find("content-type"); it != hopHeaders_.end()) {
    mimeType =
        asciiLowerCase(trimmed(std::string_view(it->second).substr(0, it->second.find(';'))));
  }
  std::int64_t expectedLength = -1;
  if (auto it = hopHeaders_.find("content-length"); it != hopHeaders_.end()) {
    char* end = nullptr;
    const long long parsed = std::strtoll(it->second.c_str(), &end, 10);
    if (end != it->second.c_str() && *end == '\0' && parsed >= 0) expectedLength = parsed;
  }
  response_ = std::make_shared<NSHTTPURLResponse>(NSURL::URLWithString(hopURL_), hopStatus_,
                                                  hopHeaders_, mimeType, expectedLength);
  if (hopIsRedirect_) return true;

  // A declared length over the cap fails before a byte is stored; a coded body's length
  // says nothing sure about the decoded size, which the body count below still caps.
  const bool identity = hopHeaders_.count("content-encoding") == 0;
  if (identity && expectedLength >= 0 &&
      static_cast<std::uint64_t>(expectedLength) > configuration_->maximumDownloadBytes) {
    failure_ = NSURLErrorDataLengthExceedsMaximum;
    return false;
  }
  if (!createFile()) {
    failure_ = NSURLErrorCannotCreateFile;
    return false;
  }
  return true;
}

bool CurlTransfer::body(const char* data, size_t length) {
  const std::uint64_t cap = configuration_->maximumDownloadBytes;
  if (hopIsRedirect_) {
    // A redirect's own body is thrown away, but an endless one must still end.
    redirectBodyBytes_ += length;
    if (redirectBodyBytes_ > cap) {
      failure_ = NSURLErrorDataLengthExceedsMaximum;
      return false;
    }
    return true;
  }
  if (fd_ < 0) {
    failure_ = NSURLErrorCannotCreateFile;
    return false;
  }
  if (length > cap - std::min(cap, bodyBytes_)) {
    failure_ = NSURLErrorDataLengthExceedsMaximum;
    return false;
  }
  if (!files_.os().writeAll(fd_, std::string_view(data, length)).ok()) {
    failure_ = NSURLErrorCannotCreateFile;
    return false;
  }
  bodyBytes_ += static_cast<std::uint64_t>(length);
  return true;
}

bool CurlTransfer::createFile() {
  if (fd_ >= 0) return true;
  SystemResult<TemporaryFile> made =
      files_.create(downloadDirectoryFor(files_.os(), *configuration_), "CFNetworkDownload_");
  if (!made.ok()) return false;
  fd_ = made.value.fd;
  filePath_ = std::move(made.value.path);
  return true;
}

}  // namespace platform
