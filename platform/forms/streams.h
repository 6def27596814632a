// The form library's file routines that the installer needs: creating a folder and copying a
// file, with the library's exceptions. A copy streams through a small buffer, so a file of any
// size costs the same memory, and it never leaves a partial file behind.
#pragma once

#include <stdexcept>
#include <string>

// An input/output error of the runtime library (as MkDir raises it); the message is the
// system's reason as text.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(const std::string& message, int errorCode)
      : std::runtime_error(message), ErrorCode(errorCode) {}
  int ErrorCode;
};

// Creates one folder (a Windows path; its parent must exist). Throws EInOutError naming the
// folder and the system's reason.
void MkDir(const std::string& windowsPath);

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The source cannot be opened or is no regular file.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// The target cannot be created: its folder is missing or refuses new files, or it exists.
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

namespace platform::forms {

// Copies the file `source` to the new file `target` (Windows paths). The bytes go to a
// temporary file in the target's folder, which is flushed to the disk and then renamed to the
// target without replacing anything that exists by then; on any failure the temporary file is
// removed, so the target either is a whole copy or does not exist. The target gets the
// source's permission bits less the umask (a program stays runnable). Throws EFOpenError,
// EFCreateError, EReadError or EWriteError; each message names the file and the system's
// reason and ends with a full stop.
void CopyFileToNew(const std::string& source, const std::string& target);

}  // namespace platform::forms
