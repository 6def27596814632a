/*
 * Turns the command line into one of three runs: the slideshow, the settings dialog or the
 * system's password change. VistaloopMain first gives way to a display already up, then lets
 * ChooseRunMode read the first argument; a refusal marks the run unused and still exits with 0.
 * VistaloopHostedMain skips both checks and goes straight to the slideshow.
 */
#include "display/entry.h"

#include <cstdio>
#include <cstring>

#include "common/system_files.h"
#include "display/form1.h"
#include "platform/base/install.h"
#include "platform/base/strings.h"
#include "platform/forms/forms.h"
#include "platform/run/run.h"
#include "platform/system/libraries.h"
#include "platform/win32/win32.h"
#include "settings/form2.h"
#include "settings/frmdisc.h"

std::optional<RunMode> ChooseRunMode(const std::string& firstArgument) {
  // Case does not matter. /S must match whole, while /C and /A need only begin the argument:
  // "/c:1234" configures.
  std::string arg = platform::AsciiUpperCopy(firstArgument);
  if (arg == "/S") return RunMode::Show;
  if (arg.rfind("/C", 0) == 0) return RunMode::Configure;
  if (arg.rfind("/A", 0) == 0) return RunMode::ChangePassword;
  return std::nullopt;
}

namespace {

void Show() {
  Application->Initialize();
  Application->Title = "Quillora";
  Application->CreateForm<TForm1>();
  Application->ShowMainForm = false;
  Application->Run();
}

void Configure() {
  Application->Initialize();
  Application->Title = "Zephyra Screensaver";
  Application->CreateForm<TForm2>();
  Application->CreateForm<Tfrmdisc>();  // hidden until the dialog's "About" shows it
  Application->Run();
}

void ChangePassword() {
  HMODULE library = LoadLibraryA(system_files::SystemLibraryPath("MPR.DLL").c_str());
  if (!library) return;
  // Looked up at run time, so a system without the library or the function ends quietly.
  if (auto change =
          reinterpret_cast<PwdChangePasswordA_t>(GetProcAddress(library, "PwdChangePasswordA")))
    change("SCRSAVE", 0, 0, 0);
  // Only after the call, since `change` points into the library.
  FreeLibrary(library);
}

}  // namespace

int VistaloopHostedMain(const std::vector<std::string>&) {
  Show();
  return 0;
}

int VistaloopMain(const std::vector<std::string>& args) {
  // A refusal does nothing at all, and leaves no machine folder of its own behind.
  auto refuse = [] {
    platform::CurrentRun().MarkUnused();
    return 0;
  };
  // Class and caption must match what TForm1's constructor sets, or a second display would start.
  // The check comes before the switch is read, so it holds back /C and /A too.
  if (FindWindowA("TForm1", "marovane")) return refuse();
  if (args.empty()) return refuse();
  auto mode = ChooseRunMode(args[0]);
  if (!mode) {
    // Shown nothing, as designed; a word on stderr tells a person at a terminal why.
    std::fprintf(stderr, "%s: unknown switch \"%s\" (%s --help lists them)\n",
                 platform::ProgramName(), args[0].c_str(), platform::ProgramName());
    return refuse();
  }
  switch (*mode) {
    case RunMode::Show:
      Show();
      break;
    case RunMode::Configure:
      Configure();
      break;
    case RunMode::ChangePassword:
      ChangePassword();
      break;
  }
  return 0;
}
