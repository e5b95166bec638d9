#pragma once
#include <cstdint>
#include <ostream>
#include <string>

// Keeps two runs of one control file apart: they would share the compiled
// copy and every output. The lock is the system's lock of a small file
// beside the control file, held from the start-up to the end of the
// release; the system lets it go when the process ends in whatever way, so
// a crash leaves no lock behind. The file holds the process id and the
// control file of the run that holds it, for the message of the one
// refused.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock() { Release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock of the runs of controlFile. 0, or after a message on out
  // 28: another run holds it, or the lock file cannot be opened.
  int32_t Take(const std::string& controlFile, std::ostream& out);
  void Release();
  bool Held() const { return fd >= 0; }
  // The lock file of a control file: its name with the extension "lock".
  static std::string LockName(const std::string& controlFile);

 private:
  int fd = -1;
};
