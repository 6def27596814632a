// The run of a program: everything the platform keeps for one process while the program runs.
// It is one of the two owners of process-wide state (the other is Application): the emulated
// machine, the trace, the back end's ports and the system's per-process state. It is put
// together in one place, where a program starts (platform/program: RunProgram, OpenRun), and
// reached through CurrentRun(). A test makes its own with OpenRun.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace platform {

class Machine;
class Trace;
namespace forms {
class Clock;
class EventSource;
class WindowHost;
class MessageBoxHost;
class FileChooserHost;
}  // namespace forms
namespace win32 {
class WindowFinder;
class CursorHost;
class ScreenSaverHost;
}  // namespace win32
namespace system {
class PasswordDialogs;
}
namespace printer {
class PrinterHost;
}
namespace media {
class SoundDeviceFactory;
}

// The back end as the layers see it: one narrow interface for each of them.
struct BackendPorts {
  forms::Clock* clock = nullptr;
  forms::EventSource* events = nullptr;
  forms::WindowHost* windows = nullptr;
  forms::MessageBoxHost* messageBoxes = nullptr;
  forms::FileChooserHost* fileChooser = nullptr;
  win32::WindowFinder* windowFinder = nullptr;
  win32::CursorHost* cursor = nullptr;
  win32::ScreenSaverHost* screenSaver = nullptr;
  system::PasswordDialogs* passwords = nullptr;
  printer::PrinterHost* printer = nullptr;
  media::SoundDeviceFactory* sound = nullptr;
};

// A function a library exports, as GetProcAddress hands it out (win32's FARPROC).
using ExportedFunction = void (*)();

// A library that programs load at run time and whose exports are built into the platform
// (registered by the system layer when the run is put together).
struct BuiltInLibrary {
  std::string fileName;  // "MPR.DLL": a file of this name (any case) stands for the library
  std::map<std::string, ExportedFunction> exports;  // matched exactly, as the system does
};

// What the running system keeps for this process: the cursor's display counter, the
// screensaver-running switch, the built-in and the loaded system libraries, the random
// generator.
struct SystemState {
  int cursorCount = 0;
  bool screenSaverRunning = false;
  std::vector<BuiltInLibrary> builtInLibraries;
  std::map<std::uintptr_t, size_t> modules;  // handle -> index in builtInLibraries
  std::uintptr_t nextModule = 0x10000000;
  std::mt19937 random{0u};
  std::int64_t randomSeedTime = -1;  // the time of day the generator was seeded at, ms
};

// Ends the run early with an exit code: the headless script's end, or a dialog without an
// answer. Thrown by a back end, caught only where the program started (no std::exception, so
// no handler of the form library takes it for an error).
struct EndOfRun {
  int code = 0;
};

class ProgramRun {
 public:
  // Becomes the current run until it is destroyed. `backend` owns what the ports point into.
  ProgramRun(std::unique_ptr<Machine> machine, std::unique_ptr<Trace> trace, BackendPorts ports,
             std::shared_ptr<void> backend);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  Machine& GetMachine() const { return *machine_; }
  Trace& GetTrace() const { return *trace_; }
  SystemState& State() { return state_; }

  forms::Clock& Clock() const { return *ports_.clock; }
  forms::EventSource& Events() const { return *ports_.events; }
  forms::WindowHost& Windows() const { return *ports_.windows; }
  forms::MessageBoxHost& MessageBoxes() const { return *ports_.messageBoxes; }
  forms::FileChooserHost& FileChooser() const { return *ports_.fileChooser; }
  win32::WindowFinder& WindowFinder() const { return *ports_.windowFinder; }
  win32::CursorHost& Cursor() const { return *ports_.cursor; }
  win32::ScreenSaverHost& ScreenSaver() const { return *ports_.screenSaver; }
  system::PasswordDialogs& Passwords() const { return *ports_.passwords; }
  printer::PrinterHost& Printer() const { return *ports_.printer; }
  media::SoundDeviceFactory& Sound() const { return *ports_.sound; }

  // The program ends at once without having done anything (it refused to start): a machine
  // folder this run created goes again when the run ends, so nothing is left behind.
  void MarkUnused() { unused_ = true; }
  bool Unused() const { return unused_; }

 private:
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<Trace> trace_;
  BackendPorts ports_;
  std::shared_ptr<void> backend_;
  SystemState state_;
  ProgramRun* previous_ = nullptr;
  bool unused_ = false;
};

// The run of this process. Throws std::logic_error when no run has been put together.
ProgramRun& CurrentRun();
bool HasCurrentRun();

}  // namespace platform
