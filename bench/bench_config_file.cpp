// The configuration file's worst cases: creating the file key by key (1008 writes, each a full
// safe replace, as single WritePrivateProfileStringA calls do) and in one replace (as the
// settings dialog does), the installer's configuration pass over a 7 MB file, and the display
// reading every option and slot (1007 separate reads). Each has a floor that does only the
// unavoidable file work.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/files.h"
#include "platform/forms/inifiles.h"
#include "platform/machine/machine.h"
#include "platform/program/program.h"
#include "platform/storage/profile_files.h"

namespace {

using platform::storage::ProfileDocument;
using platform::storage::ProfileFiles;

constexpr int kSlots = 500;
const char* const kLists[] = {"JpegConfig", "WavConfig"};

struct OptionWrite {
  const char* key;
  const char* value;
};
// What the settings dialog writes first when it finds no file.
constexpr OptionWrite kOptions[] = {{"Sound", "0"},   {"Status", "0"}, {"Repeat", "0"},
                                    {"Time", "2"},    {"Color", "4"},  {"Picdis", "4"},
                                    {"Height", "25"}, {"Width", "25"}};

std::vector<std::string> SlotKeys() {
  std::vector<std::string> keys;
  for (int n = 1; n <= kSlots; ++n) keys.push_back("Name" + std::to_string(n));
  return keys;
}

// A machine of its own in a temporary folder, for the benchmark's lifetime.
class BenchMachine {
 public:
  BenchMachine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench_config.XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    platform::RunOptions options;
    options.machineFolder = folder_;
    options.backend.name = "headless";
    run_ = platform::OpenRun(options, nullptr);
    if (!run_) std::abort();
    platform::Machine& machine = run_->GetMachine();
    windowsPath_ = machine.Facts().windowsDir + "\\vistaloop.ini";
    linuxPath_ = machine.ToLinuxPath(windowsPath_).value();
    platform::MakeDirectories(platform::DirName(linuxPath_));
  }
  ~BenchMachine() {
    run_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& WindowsPath() const { return windowsPath_; }
  const std::string& LinuxPath() const { return linuxPath_; }
  platform::Machine& Machine() const { return run_->GetMachine(); }

 private:
  std::unique_ptr<platform::ProgramRun> run_;
  std::string folder_;
  std::string windowsPath_;
  std::string linuxPath_;
};

// The file after every one of the 1008 writes.
std::vector<std::string> IntermediateFiles() {
  std::vector<std::string> files;
  ProfileDocument doc;
  for (const OptionWrite& o : kOptions) {
    doc.Set("Options", o.key, o.value);
    files.push_back(doc.Serialize());
  }
  for (const char* list : kLists) {
    for (const std::string& key : SlotKeys()) {
      doc.Set(list, key, "Null");
      files.push_back(doc.Serialize());
    }
  }
  return files;
}

// Time stamps this recent make the cache compare bytes (see ProfileFiles); the display reads a
// file written long before it starts.
void LetTheFileSettle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The 1008 writes that make a new configuration file: the options, then every list slot.
template <class Ini>
void WriteTheNewFile(Ini& ini, const std::vector<std::string>& keys) {
  for (const OptionWrite& o : kOptions) ini.WriteString("Options", o.key, o.value);
  for (const char* list : kLists)
    for (const std::string& key : keys) ini.WriteString(list, key, "Null");
}

void BM_Create1008Keys(benchmark::State& state) {
  BenchMachine machine;
  const std::vector<std::string> keys = SlotKeys();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(machine.LinuxPath().c_str());
    state.ResumeTiming();
    TIniFile ini(machine.WindowsPath());
    WriteTheNewFile(ini, keys);
  }
  state.SetItemsProcessed(state.iterations() * 1008);
}
BENCHMARK(BM_Create1008Keys)->Unit(benchmark::kMillisecond);

void BM_Create1008Keys_Floor(benchmark::State& state) {
  BenchMachine machine;
  const std::vector<std::string> files = IntermediateFiles();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(machine.LinuxPath().c_str());
    state.ResumeTiming();
    for (const std::string& bytes : files)
      if (!platform::ReplaceFileAtomically(machine.LinuxPath(), bytes,
                                           platform::storage::kProfileFileOptions))
        state.SkipWithError("write");
  }
  state.SetItemsProcessed(state.iterations() * 1008);
}
BENCHMARK(BM_Create1008Keys_Floor)->Unit(benchmark::kMillisecond);

// The settings dialog's creation of its file: the same 1008 writes, kept and made at once.
void BM_Create1008KeysInOneUpdate(benchmark::State& state) {
  BenchMachine machine;
  const std::vector<std::string> keys = SlotKeys();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(machine.LinuxPath().c_str());
    state.ResumeTiming();
    TMemIniFile ini(machine.WindowsPath());
    WriteTheNewFile(ini, keys);
    ini.UpdateFile();
  }
  state.SetItemsProcessed(state.iterations() * 1008);
}
BENCHMARK(BM_Create1008KeysInOneUpdate)->Unit(benchmark::kMillisecond);

void BM_Create1008KeysInOneUpdate_Floor(benchmark::State& state) {
  BenchMachine machine;
  const std::string bytes = IntermediateFiles().back();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(machine.LinuxPath().c_str());
    state.ResumeTiming();
    if (!platform::ReplaceFileAtomically(machine.LinuxPath(), bytes,
                                         platform::storage::kProfileFileOptions))
      state.SkipWithError("write");
  }
}
BENCHMARK(BM_Create1008KeysInOneUpdate_Floor)->Unit(benchmark::kMillisecond);

// The installer's configuration pass (1000 list slots and 15 options) over a configuration
// file of 7 MB that holds much besides: key by key, that was 1015 replaces of 7 MB.
constexpr size_t kLargeFileBytes = size_t(7) << 20;

std::string LargeConfiguration() {
  std::string text = IntermediateFiles().back() + "[Other program]\r\n";
  for (int n = 0; text.size() < kLargeFileBytes; ++n)
    text += "Entry" + std::to_string(n) + "=" + std::string(100, 'x') + "\r\n";
  return text;
}

void InstallerPass(TCustomIniFile& ini) {
  for (const char* list : kLists)
    for (const std::string& key : SlotKeys()) ini.WriteString(list, key, "C:\\BrevmontCD\\a.jpg");
  for (const char* key :
       {"Sound", "Seq", "Status", "Repeat", "Change", "EventTime", "Color", "Size", "Abend Key",
        "Time", "Colorcodes", "Namea", "Picdis", "Height", "Width"})
    ini.WriteString("Options", key, "1");
}

void BM_InstallerPassOn7MB(benchmark::State& state) {
  BenchMachine machine;
  const std::string original = LargeConfiguration();
  for (auto _ : state) {
    state.PauseTiming();
    platform::ReplaceFileAtomically(machine.LinuxPath(), original);
    state.ResumeTiming();
    TMemIniFile ini(machine.WindowsPath());
    InstallerPass(ini);
    ini.UpdateFile();
  }
  state.SetItemsProcessed(state.iterations() * 1015);
}
BENCHMARK(BM_InstallerPassOn7MB)->Unit(benchmark::kMillisecond);

void BM_InstallerPassOn7MB_Floor(benchmark::State& state) {
  BenchMachine machine;
  platform::ReplaceFileAtomically(machine.LinuxPath(), LargeConfiguration());
  {
    TMemIniFile ini(machine.WindowsPath());
    InstallerPass(ini);
    ini.UpdateFile();
  }
  const std::string result = *platform::ReadWholeFile(machine.LinuxPath());
  for (auto _ : state) {
    // Reading the file as it was and writing the result once: the file work of the pass.
    benchmark::DoNotOptimize(platform::ReadWholeFile(machine.LinuxPath(), size_t(16) << 20));
    if (!platform::ReplaceFileAtomically(machine.LinuxPath(), result,
                                         platform::storage::kProfileFileOptions))
      state.SkipWithError("write");
  }
}
BENCHMARK(BM_InstallerPassOn7MB_Floor)->Unit(benchmark::kMillisecond);

void BM_Read1000Slots(benchmark::State& state) {
  BenchMachine machine;
  platform::ReplaceFileAtomically(machine.LinuxPath(), IntermediateFiles().back());
  LetTheFileSettle();
  const std::vector<std::string> keys = SlotKeys();
  for (auto _ : state) {
    const TIniFile ini(machine.WindowsPath());
    benchmark::DoNotOptimize(ini.ReadBool("Options", "Sound", true));
    benchmark::DoNotOptimize(ini.ReadBool("Options", "Seq", true));
    for (const char* key : {"Color", "Picdis", "Time", "Height", "Width"})
      benchmark::DoNotOptimize(ini.ReadInteger("Options", key, -1));
    for (const std::string& key : keys) {
      benchmark::DoNotOptimize(ini.ReadString("JpegConfig", key, " "));
      benchmark::DoNotOptimize(ini.ReadString("WavConfig", key, " "));
    }
  }
  state.SetItemsProcessed(state.iterations() * 1007);
}
BENCHMARK(BM_Read1000Slots)->Unit(benchmark::kMicrosecond);

void BM_Read1000Slots_Floor(benchmark::State& state) {
  BenchMachine machine;
  platform::ReplaceFileAtomically(machine.LinuxPath(), IntermediateFiles().back());
  for (auto _ : state) {
    std::optional<std::string> bytes = platform::ReadWholeFile(machine.LinuxPath());
    ProfileDocument doc = ProfileDocument::Parse(*bytes);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_Read1000Slots_Floor)->Unit(benchmark::kMicrosecond);

// Where the reads' time goes: the same 1007 reads straight on a ProfileFiles with a Linux path
// (no path mapping, no Win32 layer), the 1007 stat() calls that let every read see another
// program's change (the check other implementations make), 1007 bare system calls, and the
// 1007 mappings of the Windows path.
void BM_Read1000Slots_FileCacheOnly(benchmark::State& state) {
  BenchMachine machine;
  platform::ReplaceFileAtomically(machine.LinuxPath(), IntermediateFiles().back());
  LetTheFileSettle();
  ProfileFiles cache;
  const std::vector<std::string> keys = SlotKeys();
  for (auto _ : state) {
    for (int i = 0; i < 7; ++i)
      benchmark::DoNotOptimize(cache.Load(machine.LinuxPath())->Get("Options", "Color"));
    for (const std::string& key : keys) {
      benchmark::DoNotOptimize(cache.Load(machine.LinuxPath())->Get("JpegConfig", key));
      benchmark::DoNotOptimize(cache.Load(machine.LinuxPath())->Get("WavConfig", key));
    }
  }
  state.SetItemsProcessed(state.iterations() * 1007);
}
BENCHMARK(BM_Read1000Slots_FileCacheOnly)->Unit(benchmark::kMicrosecond);

void BM_Read1000Slots_StatOnly(benchmark::State& state) {
  BenchMachine machine;
  platform::ReplaceFileAtomically(machine.LinuxPath(), IntermediateFiles().back());
  for (auto _ : state) {
    for (int i = 0; i < 1007; ++i) {
      struct stat st {};
      benchmark::DoNotOptimize(::stat(machine.LinuxPath().c_str(), &st));
    }
  }
  state.SetItemsProcessed(state.iterations() * 1007);
}
BENCHMARK(BM_Read1000Slots_StatOnly)->Unit(benchmark::kMicrosecond);

// The cheapest system call there is, once a read: what any check of the file at every read
// costs at the least.
void BM_Read1000Slots_SyscallOnly(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 1007; ++i) benchmark::DoNotOptimize(::syscall(SYS_getppid));
  }
  state.SetItemsProcessed(state.iterations() * 1007);
}
BENCHMARK(BM_Read1000Slots_SyscallOnly)->Unit(benchmark::kMicrosecond);

void BM_Read1000Slots_PathMappingOnly(benchmark::State& state) {
  BenchMachine machine;
  platform::ReplaceFileAtomically(machine.LinuxPath(), IntermediateFiles().back());
  platform::Machine& m = machine.Machine();
  for (auto _ : state) {
    for (int i = 0; i < 1007; ++i) benchmark::DoNotOptimize(m.ToLinuxPath(machine.WindowsPath()));
  }
  state.SetItemsProcessed(state.iterations() * 1007);
}
BENCHMARK(BM_Read1000Slots_PathMappingOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
