// File: platform/foundation/file_replacement.cc
//
// The list of the new files of whole-file replacements under way, which a process ending
// at once removes. The replacement itself is the operating system's (replaceFile).

#include "platform/foundation/file_replacement.h"

#include <cerrno>
#include <string>

#include "platform/foundation/operating_system.h"

namespace platform {

int FileReplacements::makeListed(const std::function<int(std::string*)>& make,
                                 std::string* fresh) {
  std::lock_guard lock(mutex_);
  if (abandoned_) {
    errno = ECANCELED;
    return -1;
  }
  const int fd = make(fresh);
  if (fd >= 0) underWay_.insert(*fresh);
  return fd;
}

void FileReplacements::drop(OperatingSystem& os, const std::string& fresh) {
  std::lock_guard lock(mutex_);
  if (underWay_.erase(fresh) != 0) (void)os.removeFile(fresh);
}

int FileReplacements::finish(const std::string& fresh, const std::function<int()>& rename) {
  std::lock_guard lock(mutex_);
  // The process began to end at once while the bytes were written: the new file is gone.
  if (abandoned_) return ECANCELED;
  underWay_.erase(fresh);
  return rename();
}

void FileReplacements::abandon(OperatingSystem& os) {
  std::lock_guard lock(mutex_);
  for (const std::string& fresh : underWay_) (void)os.removeFile(fresh);
  underWay_.clear();
  abandoned_ = true;
}

}  // namespace platform
