// The first picture of a display, each in a process of its own: what LoadNextPicture costs when
// nothing has been decoded before (no memory to reuse, nothing warm), beside libjpeg-turbo alone
// reading and decoding the same file into fresh memory in a fresh process, and beside djpeg
// (libjpeg-turbo's own program) decoding the file whole and at 1/2, the scale a Stretch load on
// 1920 x 1080 takes. djpeg's cost is its whole process less that of a djpeg of a 16 x 16 file:
// the decode without the program's start.
//
//    first_picture [runs]          runs each way, interleaved; medians of CPU and wall time
//
// A run is this program again with one of: ours default|stretch <file>, bare <file>; with "flat"
// after them the run is made without transparent huge pages, as on a kernel that has them off.
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/display_fixture.h"
#include "platform/base/files.h"
// After our headers: jpeglib.h defines TRUE and FALSE as macros.
#include "bench/picture_fixture.h"

namespace {

struct Cost {
  double cpuMs = 0, wallMs = 0;
  long faults = 0;
};

double Now(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long MinorFaults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Times `work` and prints the cost on stdout for the parent.
template <typename Work>
int Measure(Work work) {
  const long faults = MinorFaults();
  const double cpu = Now(CLOCK_PROCESS_CPUTIME_ID), wall = Now(CLOCK_MONOTONIC);
  work();
  std::printf("%.3f %.3f %ld\n", Now(CLOCK_PROCESS_CPUTIME_ID) - cpu, Now(CLOCK_MONOTONIC) - wall,
              MinorFaults() - faults);
  return 0;
}

int Ours(const std::string& mode, const std::string& file) {
  auto bytes = platform::ReadWholeFile(file);
  if (!bytes) return 1;
  bench::DisplayFixture fixture(
      1920, 1080,
      mode == "stretch" ? options::DisplayMode::Stretch : options::DisplayMode::DefaultSize,
      *bytes);
  return Measure([&] {
    fixture.form->LoadNextPicture();
    if (fixture.form->Image5->Picture().Graphic()->Source() == "fallback") std::abort();
  });
}

int Bare(const std::string& file) {
  return Measure([&] {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) std::abort();
    std::string bytes;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    std::unique_ptr<std::uint32_t[]> pixels(
        new std::uint32_t[size_t(bench::kWidth) * bench::kHeight]);
    bench::BareDecode(bytes, pixels.get());
    volatile std::uint32_t sink = pixels[size_t(bench::kWidth) * bench::kHeight / 2];
    (void)sink;
  });
}

Cost RunChild(const std::vector<std::string>& args) {
  std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
  for (const auto& a : args)
    if (!a.empty()) command += " '" + a + "'";
  Cost cost;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p || std::fscanf(p, "%lf %lf %ld", &cost.cpuMs, &cost.wallMs, &cost.faults) != 3) {
    std::fprintf(stderr, "first_picture: %s failed\n", command.c_str());
    std::exit(1);
  }
  ::pclose(p);
  return cost;
}

// A djpeg of `file` to nothing (its usual PPM output), measured from outside: the whole process.
Cost RunDjpeg(const std::string& file, const char* scale, bool flat) {
  std::vector<std::string> args = {"djpeg", "-scale", scale, "-outfile", "/dev/null", file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child inherits the huge-page setting of this process.
  ::prctl(PR_SET_THP_DISABLE, flat ? 1 : 0, 0, 0, 0);
  const double wall = Now(CLOCK_MONOTONIC);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "first_picture: djpeg is missing (scripts/setup.sh)\n");
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double wallMs = Now(CLOCK_MONOTONIC) - wall;
  ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "first_picture: djpeg %s failed\n", file.c_str());
    std::exit(1);
  }
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return Cost{ms(usage.ru_utime) + ms(usage.ru_stime), wallMs, usage.ru_minflt};
}

Cost Median(std::vector<Cost> costs) {
  auto pick = [&costs](auto field) {
    std::vector<double> v;
    for (const Cost& c : costs) v.push_back(double(c.*field));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return Cost{pick(&Cost::cpuMs), pick(&Cost::wallMs), long(pick(&Cost::faults))};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.back() == "flat") {
    ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    args.pop_back();
  }
  if (args.size() == 3 && args[0] == "ours") return Ours(args[1], args[2]);
  if (args.size() == 2 && args[0] == "bare") return Bare(args[1]);
  const int runs = args.empty() ? 15 : std::max(1, std::atoi(args[0].c_str()));

  std::string folder = (std::filesystem::temp_directory_path() / "vista_first.XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 1;
  const std::string file = folder + "/photo.jpg", tiny = folder + "/tiny.jpg";
  if (!platform::ReplaceFileAtomically(file, bench::MakeJpeg()) ||
      !platform::ReplaceFileAtomically(tiny, bench::MakeJpeg(16, 16)))
    return 1;
  std::printf("first picture, 4000 x 3000 JPEG, fresh process each, medians of %d:\n", runs);
  for (const char* pages : {"", "flat"}) {
    const bool flat = *pages != 0;
    std::vector<Cost> ours, stretch, bare, djpeg, djpegHalf, djpegStart;
    for (int i = 0; i < runs; ++i) {
      bare.push_back(RunChild({"bare", file, pages}));
      ours.push_back(RunChild({"ours", "default", file, pages}));
      stretch.push_back(RunChild({"ours", "stretch", file, pages}));
      djpeg.push_back(RunDjpeg(file, "1/1", flat));
      djpegHalf.push_back(RunDjpeg(file, "1/2", flat));
      djpegStart.push_back(RunDjpeg(tiny, "1/1", flat));
    }
    const Cost b = Median(bare), o = Median(ours), s = Median(stretch), start = Median(djpegStart);
    auto less = [&start](const Cost& c) {
      return Cost{c.cpuMs - start.cpuMs, c.wallMs - start.wallMs, c.faults - start.faults};
    };
    const Cost d = less(Median(djpeg)), h = less(Median(djpegHalf));
    std::printf("%s\n", flat ? " without transparent huge pages:" : " as the kernel gives memory:");
    std::printf("  bare decode into fresh memory    %6.1f ms CPU %6.1f ms wall %6ld faults\n",
                b.cpuMs, b.wallMs, b.faults);
    std::printf(
        "  djpeg, whole                     %6.1f ms CPU %6.1f ms wall %6ld faults  "
        "(its start, %.1f ms CPU, taken off)\n",
        d.cpuMs, d.wallMs, d.faults, start.cpuMs);
    std::printf("  djpeg -scale 1/2                 %6.1f ms CPU %6.1f ms wall %6ld faults\n",
                h.cpuMs, h.wallMs, h.faults);
    std::printf(
        "  LoadNextPicture, DefaultSize     %6.1f ms CPU %6.1f ms wall %6ld faults  "
        "%.2fx CPU %.2fx wall (aim 1.15x); %.2fx djpeg's CPU\n",
        o.cpuMs, o.wallMs, o.faults, o.cpuMs / b.cpuMs, o.wallMs / b.wallMs, o.cpuMs / d.cpuMs);
    std::printf(
        "  LoadNextPicture, Stretch 1080p   %6.1f ms CPU %6.1f ms wall %6ld faults  "
        "%.2fx CPU %.2fx wall; %.2fx djpeg -scale 1/2's CPU\n",
        s.cpuMs, s.wallMs, s.faults, s.cpuMs / b.cpuMs, s.wallMs / b.wallMs, s.cpuMs / h.cpuMs);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
