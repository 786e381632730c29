#include "platform/foundation/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/foundation/process_context.h"

namespace platform {

namespace {

enum class Location { kReplaced, kInPlace, kDescriptor, kDirectory };

// The descriptor that a name for one of the process's own descriptors stands for, or -1.
int descriptorNamed(const std::filesystem::path& file) {
  const std::string name = file.lexically_normal().string();
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.starts_with(prefix) && name.size() > prefix.size() && name.size() - prefix.size() < 6 &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      return std::stoi(name.substr(prefix.size()));
    }
  }
  return -1;
}

Location locationOf(const std::filesystem::path& file) {
  if (descriptorNamed(file) >= 0) return Location::kDescriptor;
  // Devices and the kernel's files are written, never replaced.
  const std::string name = file.lexically_normal().string();
  if (name.starts_with("/dev/") || name.starts_with("/proc/")) return Location::kInPlace;
  const SystemResult<FileStatus> status = os().fileStatus(file);
  if (!status.ok() || status.value.isRegular()) return Location::kReplaced;
  if (status.value.isDirectory()) return Location::kDirectory;
  return Location::kInPlace;
}

}  // namespace

int writeOutputFile(const std::filesystem::path& file, std::string_view bytes) {
  ProcessContext& context = ProcessContext::current();
  OperatingSystem& os = context.os();
  switch (locationOf(file)) {
    case Location::kDirectory:
      return EISDIR;
    case Location::kDescriptor:
      return os.writeAll(descriptorNamed(file), bytes).error;
    case Location::kInPlace: {
      const SystemResult<int> opened = os.openForWriting(file);
      if (!opened.ok()) return opened.error;
      if (const SystemResult<> written = os.writeAll(opened.value, bytes); !written.ok()) {
        ::close(opened.value);
        return written.error;
      }
      return ::close(opened.value) == 0 ? 0 : errno;
    }
    case Location::kReplaced:
      break;
  }
  return os.replaceFile(file, bytes, context.fileReplacements()).error;
}

int checkOutputFile(const std::filesystem::path& file) {
  switch (locationOf(file)) {
    case Location::kDirectory:
      return EISDIR;
    case Location::kInPlace:
    case Location::kDescriptor:
      return 0;
    case Location::kReplaced:
      break;
  }
  return os().checkFileReplaceable(file).error;
}

}  // namespace platform
