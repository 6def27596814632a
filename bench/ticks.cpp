// A tick of every display mode on a 1920 x 1080 screen, each in a process of its own, beside
// libjpeg-turbo's own program decoding the same 4000 x 3000 photograph at the scale and the crop
// that the mode draws: djpeg -scale for the modes that stretch the picture, djpeg -crop (the
// part the screen shows) for those that show it at its own size, PictureInPicture included (the
// picture behind is decoded again only where the front one leaves some of it showing, which a
// photograph larger than the screen never does), the whole picture for Slide (every part of it
// shows as it slides: its load is measured, its steps are drawn when shown, as bench/slide_cpu.sh
// measures on a screen). djpeg's figure is its whole process less that of a djpeg of a 16 x 16
// file: the decode without the program's start.
//
//    ticks [runs]           runs each way, interleaved (7); medians of CPU time
//
// A run is this program again with "tick <mode> <file>": a display on that one picture, its
// first tick made, the second measured (Timer1's handler and the paint that the loop's WM_PAINT
// makes), so that a mode that keeps the last picture (PictureInPicture, Tiled) holds it.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/display_fixture.h"
#include "platform/base/files.h"
// After our headers: jpeglib.h defines TRUE and FALSE as macros.
#include "bench/picture_fixture.h"

namespace {

using options::DisplayMode;

struct Mode {
  const char* name;
  DisplayMode mode;
  const char* options;  // more of [Options]
  // djpeg's options for each decode the tick is measured against (a second, where given).
  std::vector<std::vector<std::string>> peers;
};

const std::vector<Mode>& Modes() {
  static const std::vector<Mode> modes = {
      {"Stretch", DisplayMode::Stretch, "", {{"-scale", "1/2"}}},
      {"DefaultSize", DisplayMode::DefaultSize, "", {{"-crop", "1920x1080+1040+960"}}},
      {"PictureInPicture", DisplayMode::PictureInPicture, "", {{"-crop", "1920x1080+1040+960"}}},
      {"Tiled", DisplayMode::Tiled, "", {{"-scale", "1/4"}}},
      {"CustomSize", DisplayMode::CustomSize, "Height=900\r\nWidth=1600\r\n", {{"-scale", "1/2"}}},
      {"Overlap", DisplayMode::Overlap, "", {{"-crop", "1920x1080+0+0"}}},
      {"Slide", DisplayMode::Slide, "", {{}}},
  };
  return modes;
}

double CpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int Tick(const std::string& name, const std::string& file) {
  auto bytes = platform::ReadWholeFile(file);
  if (!bytes) return 1;
  for (const Mode& m : Modes()) {
    if (name != m.name) continue;
    bench::DisplayFixture fixture(1920, 1080, m.mode, *bytes, "jpg", m.options);
    auto tick = [&fixture, &m] {
      if (m.mode == DisplayMode::Slide) {
        // Its load: headless, a slide's steps run in virtual time into the next tick (whose
        // frames bench/slide_cpu.sh measures on a screen).
        fixture.form->LoadNextPicture();
        fixture.form->Image5->ClearPicture();
        return;
      }
      fixture.form->Timer1Timer(fixture.form->Timer1);
      fixture.form->Paint();
    };
    tick();
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const double cpu = CpuMs();
    tick();
    const double spent = CpuMs() - cpu;
    ::getrusage(RUSAGE_SELF, &after);
    std::printf("%.3f %ld\n", spent, after.ru_minflt - before.ru_minflt);
    return 0;
  }
  return 2;
}

double RunChild(const std::string& mode, const std::string& file) {
  const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() +
                              "' tick '" + mode + "' '" + file + "'";
  double ms = 0;
  std::FILE* p = ::popen(command.c_str(), "r");
  long faults = 0;
  if (!p || std::fscanf(p, "%lf %ld", &ms, &faults) != 2) {
    std::fprintf(stderr, "ticks: %s failed\n", command.c_str());
    std::exit(1);
  }
  ::pclose(p);
  return ms;
}

// CPU milliseconds of a whole djpeg process writing its PPM to nothing.
double RunDjpeg(std::vector<std::string> args, const std::string& file) {
  args.insert(args.begin(), "djpeg");
  args.insert(args.end(), {"-outfile", "/dev/null", file});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "ticks: djpeg is missing (scripts/setup.sh)\n");
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "ticks: djpeg failed on %s\n", file.c_str());
    std::exit(1);
  }
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "tick") return Tick(args[1], args[2]);
  const int runs = args.empty() ? 7 : std::max(1, std::atoi(args[0].c_str()));

  std::string folder = (std::filesystem::temp_directory_path() / "vista_ticks.XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 1;
  const std::string file = folder + "/photo.jpg", tiny = folder + "/tiny.jpg";
  if (!platform::ReplaceFileAtomically(file, bench::MakeJpeg()) ||
      !platform::ReplaceFileAtomically(tiny, bench::MakeJpeg(16, 16)))
    return 1;
  std::printf("a tick on 1920 x 1080 of a 4000 x 3000 JPEG, fresh process each, medians of %d:\n",
              runs);
  for (const Mode& m : Modes()) {
    std::vector<double> ours, theirs, start;
    for (int i = 0; i < runs; ++i) {
      ours.push_back(RunChild(m.name, file));
      double peers = 0;
      for (const auto& peer : m.peers) peers += RunDjpeg(peer, file);
      theirs.push_back(peers);
      start.push_back(RunDjpeg({}, tiny) * double(m.peers.size()));
    }
    const double o = Median(ours), t = Median(theirs) - Median(start);
    std::string what;
    for (const auto& peer : m.peers) {
      std::string one = "djpeg";
      for (const auto& a : peer) one += " " + a;
      what += (what.empty() ? "" : " + ") + one;
    }
    std::printf("  %-17s %6.1f ms CPU; %s %6.1f ms CPU: %.2fx (aim at most 1.15x: %s)\n", m.name, o,
                what.c_str(), t, o / t, o / t <= 1.15 ? "met" : "MISSED");
  }
  std::filesystem::remove_all(folder);
  return 0;
}
