// The emulated machine: one folder that holds the Windows drives, the machine's facts
// (machine.ini), the registry (user.reg) and the list of open windows (run/windows/), with the
// mapping between Windows and Linux paths. A program's run (platform/run/run.h) owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/monitor_list.h"

namespace platform {

namespace storage {
class ProfileFiles;
class RegistryFile;
}  // namespace storage

struct Drive {
  char letter = 'C';   // upper case
  std::string folder;  // absolute Linux folder, no trailing '/' (except "/")
};

struct MachineFacts {
  std::string windowsDir = "C:\\WINDOWS";
  std::string systemDir = "C:\\WINDOWS\\SYSTEM";
  int platformId = 1;  // GetVersionExA: 0 Win32s, 1 Windows 9x, 2 NT
  std::vector<Drive> drives;
  // The headless screen: the primary monitor's size, and every monitor ([Screen] Monitors=, else
  // one of Width x Height at 0,0).
  int screenWidth = 1024;
  int screenHeight = 768;
  MonitorLayout monitors = SingleMonitor(1024, 768);
  // The headless screen's resolution, which the dialogs follow ([Screen] Dpi=; 96 as designed).
  int dpi = 96;
  int drawMs = 2;
  std::int64_t timeOfDayMs = 36000000;
  bool defaultPrinter = true;
  // [Trace] Pauses=1: a "pause" record for each count-down a program runs
  // (platform/system/busy.h).
  bool tracePauses = false;
};

class Machine {
 public:
  // The machine in `folder` (absolute, or relative to the current folder), created with its
  // defaults when the folder is missing or empty.
  explicit Machine(std::string folder);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const std::string& Folder() const { return folder_; }
  const MachineFacts& Facts() const { return facts_; }

  // Windows path -> Linux path. The Windows path is in the programs' code page (1252), the
  // Linux one in UTF-8, as Linux file names are: "C:\M\xFCnchen" is the folder "München".
  // Drive letters and every component match without regard to (ASCII) case (the existing
  // spelling on disk wins); "\" and "/" both separate; ".." stops at the drive root. A path
  // without a drive is taken relative to the current folder's Windows path. nullopt for a path
  // that lies on no drive.
  std::optional<std::string> ToLinuxPath(std::string_view windowsPath) const;

  // Linux path -> Windows path on the drive whose folder holds it most closely ("Z:\..." for
  // anything outside the other drives), its names spelled as on the Linux file system (UTF-8):
  // what a back end hands the platform (the file chooser's port), which takes it into the
  // code page (platform/base/codepage.h).
  std::string ToWindowsPath(std::string_view linuxPath) const;

  storage::ProfileFiles& Profiles();
  storage::RegistryFile& Registry();
  std::string RegistryPath() const;
  std::string WindowListFolder() const;

  // Removes this process's window list entries (the end of a run).
  void RemoveWindowEntries();

 private:
  void CreateDefaults();
  void ReadFacts();

  std::string folder_;
  MachineFacts facts_;
  std::unique_ptr<storage::ProfileFiles> profiles_;
  std::unique_ptr<storage::RegistryFile> registry_;
};

// The machine folder a program uses when nothing else is said: $VISTA_MACHINE, else
// $XDG_DATA_HOME/vistaloop, else ~/.local/share/vistaloop (the home folder from $HOME, else
// from the password database). Empty when there is no home folder to name: the programs then
// refuse to start (kNoHomeFolder says why).
std::string DefaultMachineFolder();
inline constexpr char kNoHomeFolder[] =
    "HOME is not set and the password database gives no home folder for this user (set "
    "VISTA_MACHINE or HOME)";

}  // namespace platform
