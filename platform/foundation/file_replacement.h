// File: platform/foundation/file_replacement.h
//
// FileReplacements: the new files of the whole-file replacements under way in one process
// context (OperatingSystem::replaceFile makes, lists and renames them), so that a process
// that ends at once can remove them before it goes, and no replaced file appears while it
// is ending.
//
// Thread contract: any thread; each member takes one short lock.

#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace platform {

class OperatingSystem;

class FileReplacements {
 public:
  // Runs `make`, which makes a new file, sets `*fresh` to its path and returns its
  // descriptor (or -1 with errno set), and lists what it made, under one lock, so that an
  // abandon() in between still finds the file. Once abandoned: -1 with errno ECANCELED,
  // and `make` is not run.
  [[nodiscard]] int makeListed(const std::function<int(std::string*)>& make, std::string* fresh);
  // The replacement of `fresh` failed: its file is removed, unless abandon() took it.
  void drop(OperatingSystem& os, const std::string& fresh);
  // The bytes of `fresh` are on the disk: `rename` (which returns 0 or errno) runs under
  // the lock, unless abandon() took the file (ECANCELED).
  [[nodiscard]] int finish(const std::string& fresh, const std::function<int()>& rename);

  // For a process that ends at once: removes every listed file and makes every later
  // replacement fail with ECANCELED.
  void abandon(OperatingSystem& os);

 private:
  std::mutex mutex_;
  // State below is protected by mutex_.
  std::set<std::string> underWay_;  // the new files
  bool abandoned_ = false;
};

}  // namespace platform
