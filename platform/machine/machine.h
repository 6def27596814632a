// The emulated machine: one folder that holds the Windows drives, the machine's facts
// (machine.ini), the registry (user.reg) and the list of open windows (run/windows/).
// It is one of the two owners of process-wide state (the other is Application).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Backend;
class Trace;
namespace profile {
class FileCache;
}
namespace registry {
class Store;
}

struct Drive {
  char letter = 'C';   // upper case
  std::string folder;  // absolute Linux folder, no trailing '/' (except "/")
};

struct MachineFacts {
  std::string windowsDir = "C:\\WINDOWS";
  std::string systemDir = "C:\\WINDOWS\\SYSTEM";
  int platformId = 1;  // GetVersionExA: 0 Win32s, 1 Windows 9x, 2 NT
  std::vector<Drive> drives;
  int screenWidth = 1024;
  int screenHeight = 768;
  int drawMs = 2;
  std::int64_t timeOfDayMs = 36000000;
  bool defaultPrinter = true;
};

// What the running system keeps for this process: the cursor's display counter, the
// screensaver-running switch, the loaded system libraries, the random generator.
struct SystemState {
  int cursorCount = 0;
  bool screenSaverRunning = false;
  std::map<std::uintptr_t, std::string> modules;  // handle -> built-in library name
  std::uintptr_t nextModule = 0x10000000;
  std::mt19937 random{0u};
  std::int64_t randomSeedTime = -1;  // the time of day the generator was seeded at, ms
};

class Machine {
 public:
  // The machine of this process: $VISTA_MACHINE, else $XDG_DATA_HOME/vistaloop, else
  // ~/.local/share/vistaloop. Opened (and created with defaults when missing) on first use.
  static Machine& Get();

  // For tests: drops the machine of this process so the next Get() opens it again (after the
  // environment changed). Nothing may hold references into the old one.
  static void ResetForTests();

  explicit Machine(std::string folder);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const std::string& Folder() const { return folder_; }
  const MachineFacts& Facts() const { return facts_; }

  // Windows path -> Linux path. Drive letters and every component match without regard to
  // case (the existing spelling on disk wins); "\" and "/" both separate; ".." stops at the
  // drive root. A path without a drive is taken relative to the current folder's Windows path.
  // nullopt for a path that lies on no drive.
  std::optional<std::string> ToLinuxPath(std::string_view windowsPath) const;

  // Linux path -> Windows path on the drive whose folder holds it most closely ("Z:\..." for
  // anything outside the other drives).
  std::string ToWindowsPath(std::string_view linuxPath) const;

  profile::FileCache& Profiles();
  registry::Store& Registry();
  std::string RegistryPath() const;
  std::string WindowListFolder() const;

  Trace& GetTrace();
  Backend& GetBackend();
  SystemState& State() { return state_; }

  // Ends the process at once with `code` (the headless run's end or a stuck dialog): the
  // trace is flushed and this process's window list entries are removed.
  [[noreturn]] void Terminate(int code);
  // Removes this process's window list entries (normal exit).
  void RemoveWindowEntries();

 private:
  void CreateDefaults();
  void ReadFacts();

  std::string folder_;
  MachineFacts facts_;
  std::unique_ptr<profile::FileCache> profiles_;
  std::unique_ptr<registry::Store> registry_;
  std::unique_ptr<Trace> trace_;
  std::unique_ptr<Backend> backend_;
  SystemState state_;
};

}  // namespace platform
