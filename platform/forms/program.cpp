#include "platform/forms/program.h"

#include <cstdio>
#include <exception>

#include "platform/base/trace.h"
#include "platform/forms/application.h"
#include "platform/graphics/surface.h"
#include "platform/machine/machine.h"

namespace platform {

int RunProgram(const char* program, int argc, char** argv,
               const std::function<int(const std::vector<std::string>&)>& body) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto& machine = Machine::Get();
  machine.GetTrace().Record("start", [&](JsonWriter& w) {
    w.Field("program", program);
    w.Key("args").BeginArray();
    for (const auto& a : args) w.String(a);
    w.EndArray();
    w.Field("exe", Application->ExeName());
  });
  int code = 0;
  try {
    // Windows are drawn into memory of their own; a screen that memory cannot hold would fail
    // at every paint, so the program ends here instead.
    const int width = Application->ScreenWidth(), height = Application->ScreenHeight();
    if (!Surface::CanHold(width, height)) {
      std::fprintf(stderr, "%s: the screen (%d x %d) is too large for the memory available\n",
                   program, width, height);
      code = kScreenTooLarge;
    } else {
      code = body(args);
    }
  } catch (const std::exception& e) {
    // Nothing should get here; if it does, say so rather than vanish.
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    code = 1;
  }
  Application->Shutdown();
  machine.RemoveWindowEntries();
  machine.GetTrace().Record("exit", [&](JsonWriter& w) { w.Field("code", code); });
  machine.GetTrace().Flush();
  return code;
}

}  // namespace platform
