#include "platform/program/program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/base/files.h"
#include "platform/base/trace.h"
#include "platform/forms/forms.h"
#include "platform/graphics/surface.h"
#include "platform/machine/machine.h"
#include "platform/system/libraries.h"

namespace platform {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The folders that opening a machine in `folder` makes: the folder itself and each parent that
// does not exist yet, innermost first.
std::vector<std::string> FoldersToMake(const std::string& folder) {
  std::vector<std::string> missing;
  std::error_code ignored;
  std::filesystem::path path = std::filesystem::absolute(folder, ignored).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  while (!path.empty() && !PathExists(path.string())) {
    missing.push_back(path.string());
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return missing;
}

// Removes what FoldersToMake listed: the machine folder with what is in it, then each parent
// that is still empty (one that holds something else by now stays).
void RemoveMadeFolders(const std::vector<std::string>& made) {
  if (made.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(made.front(), ignored);
  for (size_t i = 1; i < made.size(); ++i)
    if (!std::filesystem::remove(made[i], ignored)) break;
}

}  // namespace

RunOptions RunOptions::FromEnvironment() {
  RunOptions o;
  o.machineFolder = DefaultMachineFolder();
  o.backend.name = Env("VISTA_BACKEND");
  o.backend.display = Env("DISPLAY");
  o.backend.waylandDisplay = Env("WAYLAND_DISPLAY");
  o.backend.scriptPath = Env("VISTA_SCRIPT");
  o.backend.hasScript = !o.backend.scriptPath.empty();
  o.tracePath = Env("VISTA_TRACE");
  return o;
}

std::unique_ptr<ProgramRun> OpenRun(const RunOptions& options, std::string* error) {
  if (options.machineFolder.empty()) {
    if (error) *error = std::string("no machine folder: ") + kNoHomeFolder;
    return nullptr;
  }
  const std::vector<std::string> made = FoldersToMake(options.machineFolder);
  auto machine = std::make_unique<Machine>(options.machineFolder);
  auto trace = std::make_unique<Trace>(options.tracePath);
  std::string why;
  std::shared_ptr<Backend> backend = OpenBackend(options.backend, *machine, *trace, &why);
  if (!backend) {
    if (error) *error = why;
    // A run that could not start leaves no machine folder of its own making behind.
    machine.reset();
    RemoveMadeFolders(made);
    return nullptr;
  }
  forms::Clock* clock = backend.get();
  trace->SetClock([clock] { return clock->NowMs(); });
  const BackendPorts ports = backend->Ports();
  auto run = std::make_unique<ProgramRun>(std::move(machine), std::move(trace), ports,
                                          std::shared_ptr<void>(backend, backend.get()));
  system::RegisterSystemLibraries(run->State());
  return run;
}

int RunProgram(const char* program, int argc, char** argv,
               const std::function<int(const std::vector<std::string>&)>& body) {
  return RunProgram(program, RunOptions::FromEnvironment(), argc, argv, body);
}

int RunProgram(const char* program, const RunOptions& options, int argc, char** argv,
               const std::function<int(const std::vector<std::string>&)>& body) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // A write past the file size limit, or into a pipe whose reader has gone (a trace piped to a
  // program that quit), fails with EFBIG or EPIPE and is reported like any failed write,
  // instead of ending the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  const std::vector<std::string> made = FoldersToMake(options.machineFolder);
  std::unique_ptr<ProgramRun> run = OpenRun(options, &error);
  if (!run) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  Trace& trace = run->GetTrace();
  int code = 0;
  bool ended = false;
  try {
    trace.Record("start", [&](JsonWriter& w) {
      w.Field("program", program);
      w.Key("args").BeginArray();
      for (const auto& a : args) w.String(a);
      w.EndArray();
      w.Field("exe", Application->ExeName());
    });
    // Windows are drawn into memory of their own; on a screen that memory cannot hold every
    // paint would fail, so the program ends here instead.
    const int width = Application->ScreenWidth(), height = Application->ScreenHeight();
    if (!Surface::CanHold(width, height)) {
      std::fprintf(stderr, "%s: the screen (%d x %d) is too large for the memory available\n",
                   program, width, height);
      code = kScreenTooLarge;
    } else {
      code = body(args);
    }
  } catch (const EndOfRun& end) {
    code = end.code;
    ended = true;
  } catch (const std::exception& e) {
    // Nothing should get here; if it does, say so rather than vanish.
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    code = 1;
  }
  try {
    Application->Shutdown();
  } catch (const EndOfRun&) {
    // The run has ended already.
  }
  // A run that the script or a stuck dialog ended has said its last record.
  if (!ended) trace.Record("exit", [&](JsonWriter& w) { w.Field("code", code); });
  const bool discard = run->Unused();
  run.reset();
  if (discard) RemoveMadeFolders(made);
  return code;
}

}  // namespace platform
