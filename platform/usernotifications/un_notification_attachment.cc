#include "platform/usernotifications/un_notification_attachment.h"

#include <fcntl.h>
#include <magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

#include "platform/foundation/ascii_case.h"
#include "platform/foundation/file_fault.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process_context.h"
#include "platform/usernotifications/attachment_formats.h"
#include "platform/usernotifications/un_notification_attachment_host.h"

// The build's cut of the magic database (platform_magic.S); empty where the build could not
// cut the machine's database.
extern "C" const unsigned char ne_platform_magic_begin[];
extern "C" const unsigned char ne_platform_magic_end[];

namespace platform {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

constexpr UNAttachmentExtension kKnownExtensions[] = {
    {"jpg", {"public.jpeg", "image", 10 * kMiB}},
    {"jpeg", {"public.jpeg", "image", 10 * kMiB}},
    {"png", {"public.png", "image", 10 * kMiB}},
    {"gif", {"com.compuserve.gif", "image", 10 * kMiB}},
    {"mp3", {"public.mp3", "audio", 5 * kMiB}},
    {"m4a", {"com.apple.m4a-audio", "audio", 5 * kMiB}},
    {"wav", {"com.microsoft.waveform-audio", "audio", 5 * kMiB}},
    {"aif", {"public.aiff-audio", "audio", 5 * kMiB}},
    {"aiff", {"public.aiff-audio", "audio", 5 * kMiB}},
    {"mp4", {"public.mpeg-4", "video", 50 * kMiB}},
    {"m4v", {"com.apple.m4v-video", "video", 50 * kMiB}},
    {"mov", {"com.apple.quicktime-movie", "video", 50 * kMiB}},
    {"mpg", {"public.mpeg", "video", 50 * kMiB}},
    {"mpeg", {"public.mpeg", "video", 50 * kMiB}},
    {"avi", {"public.avi", "video", 50 * kMiB}},
};

std::string_view kindNoun(std::string_view kind) {
  if (kind == "image") return "image";
  if (kind == "audio") return "audio file";
  return "video";
}

std::string_view kindPlural(std::string_view kind) {
  if (kind == "image") return "images";
  if (kind == "audio") return "audio";
  return "videos";
}

bool contentIsOfKind(std::string_view mimeType, std::string_view kind) {
  return std::any_of(
      std::begin(kAttachmentFormats), std::end(kAttachmentFormats),
      [&](const AttachmentFormat& known) { return known.mimeType == mimeType && known.kind == kind; });
}

// What libmagic reads of a file, and which of its checks run. Every format the platform takes
// is recognised by the magic entries from its first bytes (a signature at offset 0, an ISO
// media or RIFF box header within the first few), and so are the bodies that must be
// refused, such as an HTML error page: a prefix is enough, and reading libmagic's default of
// several MiB would put the whole of it, and every text check's copies of it, in memory.
constexpr std::size_t kInspectedBytes = 64 * 1024;
// Of that prefix, what the text encoding check looks at. It only tells text from binary
// bytes: every format the platform takes has binary bytes in its signature at the start, and
// an error page or a text body is text from its first byte. Looking at all 64 KiB is a
// quarter of a media file's whole check, spent on nothing.
constexpr std::size_t kEncodingInspectedBytes = 4 * 1024;
// The built-in checks that name no format of the platform's and no refused body's answer
// differently: compressed, tar, ELF and compound document files, CSV and JSON text, the
// OS/2 application type and the token table. The magic entries (soft checks), the text
// encoding and the text checks stay: they tell media formats apart and name an error page
// "text/html" and a text body "text/plain".
constexpr int kSkippedChecks = MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_TAR |
                               MAGIC_NO_CHECK_APPTYPE | MAGIC_NO_CHECK_ELF | MAGIC_NO_CHECK_CDF |
                               MAGIC_NO_CHECK_CSV | MAGIC_NO_CHECK_TOKENS | MAGIC_NO_CHECK_JSON;

bool isAttachmentFormat(std::string_view mimeType) {
  return std::any_of(std::begin(kAttachmentFormats), std::end(kAttachmentFormats),
                     [&](const AttachmentFormat& known) { return known.mimeType == mimeType; });
}

// A libmagic handle is not safe to use from two threads at once, and loading a database is
// far dearer than a lookup, so the process keeps one handle per database behind a lock, and
// loads it on first use. It is never closed: a handle freed at exit could still be in use by
// a thread that outlives main.
class MagicHandle {
 public:
  // The database that the build cut to the platform's formats, read where it lies in the
  // program's image; null where there is none or this libmagic cannot read it.
  static MagicHandle& platformFormats() {
    static MagicHandle* const handle = new MagicHandle(Database::kPlatformFormats);
    return *handle;
  }
  // libmagic's whole database, from where libmagic keeps it.
  static MagicHandle& wholeDatabase() {
    static MagicHandle* const handle = new MagicHandle(Database::kWhole);
    return *handle;
  }

  // The MIME type of the bytes behind `fd`, or empty with `failure` set.
  std::string mimeType(int fd, std::string* failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tried_) {
      tried_ = true;
      load();
    }
    if (cookie_ == nullptr) {
      *failure = loadError_;
      return {};
    }
    // Each database reads the file from its start, whatever the last one left.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
      *failure = "the file cannot be read from its start: " + errnoText(errno);
      return {};
    }
    const char* type = ::magic_descriptor(cookie_, fd);
    if (type == nullptr) {
      const char* text = ::magic_error(cookie_);
      *failure = std::string("libmagic could not read the file: ") +
                 (text != nullptr ? text : "unknown error");
      return {};
    }
    return type;
  }

 private:
  enum class Database { kPlatformFormats, kWhole };

  explicit MagicHandle(Database database) : database_(database) {}

  void load() {
    cookie_ = ::magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR | kSkippedChecks);
    if (cookie_ == nullptr) {
      loadError_ = "libmagic could not start: " + errnoText(errno);
      return;
    }
    if (::magic_setparam(cookie_, MAGIC_PARAM_BYTES_MAX, &kInspectedBytes) != 0 ||
        ::magic_setparam(cookie_, MAGIC_PARAM_ENCODING_MAX, &kEncodingInspectedBytes) != 0) {
      fail("libmagic could not be limited to a prefix: " + errnoText(errno));
      return;
    }
    if (database_ == Database::kPlatformFormats) {
      const auto size = static_cast<std::size_t>(ne_platform_magic_end - ne_platform_magic_begin);
      // libmagic reads a caller's buffer in place; it writes to one only to swap its byte
      // order, which a database made on this machine does not need.
      void* buffers[] = {const_cast<unsigned char*>(ne_platform_magic_begin)};
      std::size_t sizes[] = {size};
      if (size == 0 || ::magic_load_buffers(cookie_, buffers, sizes, 1) != 0) {
        fail("the platform's formats have no database of their own");
      }
      return;
    }
    if (::magic_load(cookie_, nullptr) != 0) {
      const char* text = ::magic_error(cookie_);
      fail(std::string("libmagic could not load its database: ") +
           (text != nullptr ? text : "unknown error"));
    }
  }

  void fail(std::string error) {
    loadError_ = std::move(error);
    ::magic_close(cookie_);
    cookie_ = nullptr;
  }

  const Database database_;
  std::mutex mutex_;
  magic_t cookie_ = nullptr;  // guarded by mutex_
  std::string loadError_;     // guarded by mutex_; set when the database could not be loaded
  bool tried_ = false;        // guarded by mutex_
};

// The MIME type of the bytes behind `fd`, or empty with `failure` set. The cut database
// answers for the platform's formats at a fraction of the whole one's cost in memory and
// time; any other answer of it means only that the file is none of them, so the whole
// database names what the file is instead, for the refusal to say.
std::string mimeTypeOfDescriptor(int fd, std::string* failure) {
  std::string ignored;
  std::string type = MagicHandle::platformFormats().mimeType(fd, &ignored);
  if (isAttachmentFormat(type)) return type;
  return MagicHandle::wholeDatabase().mimeType(fd, failure);
}

// RFC 4122 version 4, in the platform's upper-case form.
std::string newUUIDString() {
  std::random_device random;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = random();
    for (std::size_t j = 0; j < 4; ++j) {
      bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

std::shared_ptr<UNNotificationAttachment> refuse(std::shared_ptr<NSError>* error, long code,
                                                 const std::string& description) {
  setError(error, NSError::errorWithDomain(UNErrorDomain, code, description));
  return nullptr;
}

// Closes the descriptor on every way out of the checks.
class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int fd) : fd_(fd) {}
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  ~ScopedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  const int fd_;
};

}  // namespace

std::span<const UNAttachmentExtension> UNAttachmentExtensions() { return kKnownExtensions; }

std::optional<UNAttachmentKind> attachmentKindForExtension(std::string_view ext) {
  const std::string lower = asciiLowerCase(ext);
  for (const UNAttachmentExtension& known : kKnownExtensions) {
    if (known.extension == lower) return known.kind;
  }
  return std::nullopt;
}

// The checks themselves; attachmentWithIdentifier reports their outcome to the host.
static std::shared_ptr<UNNotificationAttachment> checkedAttachment(
    std::string_view identifier, const std::shared_ptr<NSURL>& URL,
    std::shared_ptr<NSError>* error) {
  if (URL == nullptr) return refuse(error, kAttachmentInvalidURL, "No attachment URL given");
  if (!URL->isFileURL()) {
    return refuse(error, kAttachmentInvalidURL,
                  "Not a local file URL: " + logSafeURL(URL->absoluteString()));
  }
  const std::string host = URL->host();
  if (!host.empty() && host != "localhost") {
    return refuse(error, kAttachmentInvalidURL,
                  "Not a local file URL: " + logSafeURL(URL->absoluteString()));
  }
  const std::string path = URL->path();
  const std::string shownPath = logSafeText(path);
  // A NUL byte would cut the C string short and check another file than the one named.
  if (path.empty() || path.find('\0') != std::string::npos) {
    return refuse(error, kAttachmentInvalidURL, "Not a usable file path: " + shownPath);
  }

  const SystemResult<FileStatus> named = os().fileStatus(path);
  if (!named.ok()) {
    if (named.error == ENOENT || named.error == ENOTDIR) {
      return refuse(error, kAttachmentNoFile, "No file at " + shownPath);
    }
    return refuse(error, kAttachmentUnreadable,
                  "File cannot be read: " + shownPath + ": " + errnoText(named.error));
  }
  if (!named.value.isRegular()) {
    return refuse(error, kAttachmentNotRegularFile, "Not a regular file: " + shownPath);
  }

  const std::size_t slash = path.rfind('/');
  const std::string_view fileName =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == fileName.size()) {
    return refuse(error, kAttachmentUnrecognizedType,
                  "Unsupported file type: no extension in " + shownPath);
  }
  const std::string_view extension = fileName.substr(dot + 1);
  const std::optional<UNAttachmentKind> kind = attachmentKindForExtension(extension);
  if (!kind) {
    return refuse(error, kAttachmentUnrecognizedType,
                  "Unsupported file type: ." + logSafeText(extension));
  }

  // Without blocking: if the name was swapped for a FIFO since the look, open must not hang.
  const SystemResult<int> opened = os().openForReading(path);
  const ScopedDescriptor file(opened.value);
  if (!opened.ok()) {
    return refuse(error, kAttachmentUnreadable,
                  "File cannot be read: " + shownPath + ": " + errnoText(opened.error));
  }
  // The checks below look at the opened file itself, whatever the name points to now.
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return refuse(error, kAttachmentNotRegularFile, "Not a regular file: " + shownPath);
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > kind->maximumBytes) {
    return refuse(error, kAttachmentInvalidFileSize,
                  "File is larger than the " + std::to_string(kind->maximumBytes / kMiB) +
                      " MiB limit for " + std::string(kindPlural(kind->kind)));
  }

  std::string failure;
  const std::string mimeType = mimeTypeOfDescriptor(file.get(), &failure);
  if (mimeType.empty()) return refuse(error, kAttachmentCannotInspect, failure);
  if (!contentIsOfKind(mimeType, kind->kind)) {
    return refuse(
        error, kAttachmentCorrupt,
        "File is not a valid " + std::string(kindNoun(kind->kind)) + ": " + logSafeText(mimeType));
  }

  std::string finalIdentifier = identifier.empty() ? newUUIDString() : std::string(identifier);
  return std::make_shared<UNNotificationAttachment>(std::move(finalIdentifier), URL,
                                                    std::string(kind->type));
}

void UNNotificationAttachmentSetCheckObserver(UNNotificationAttachmentCheckObserver observer) {
  ProcessContext::current().setAttachmentCheckObserver(std::move(observer));
}

std::shared_ptr<UNNotificationAttachment> UNNotificationAttachment::attachmentWithIdentifier(
    std::string_view identifier, const std::shared_ptr<NSURL>& URL,
    const UNNotificationAttachmentOptions* /*options: none that change the checks*/,
    std::shared_ptr<NSError>* error) {
  std::shared_ptr<NSError> failure;
  std::shared_ptr<UNNotificationAttachment> attachment =
      checkedAttachment(identifier, URL, &failure);
  ProcessContext& context = ProcessContext::current();
  if (context.observesAttachmentChecks()) {
    UNNotificationAttachmentCheckRecord record;
    if (URL != nullptr) {
      record.file = URL->isFileURL() ? URL->path() : maskURLPasswords(URL->absoluteString());
      const std::size_t slash = record.file.rfind('/');
      const std::size_t dot = record.file.rfind('.');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        if (auto kind = attachmentKindForExtension(std::string_view(record.file).substr(dot + 1))) {
          record.type = std::string(kind->type);
        }
      }
    }
    record.error = failure;
    context.reportAttachmentCheck(record);
  }
  if (failure) setError(error, failure);
  return attachment;
}

}  // namespace platform
