// The display's own costs beside their floors, measured in the same run:
//  - LoadNextPicture of a 4000 x 3000 JPEG against libjpeg-turbo decoding the same file;
//  - a Stretch tick (load, stretch to 1920 x 1080, composite) against that decode;
//  - a Slide step of a 640 x 480 picture on a 1024 x 768 and on a 3840 x 2160 surface.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/options.h"
#include "display/form1.h"
#include "platform/base/files.h"
#include "platform/forms/application.h"
#include "platform/machine/machine.h"
#include "platform/program/program.h"
// After our headers: jpeglib.h defines TRUE and FALSE as macros.
#include "bench/picture_fixture.h"

namespace {

// A machine folder of its own with one picture listed, the display window created on it.
class DisplayFixture {
 public:
  DisplayFixture(int screenWidth, int screenHeight, options::DisplayMode mode,
                 const std::string& jpeg) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vista_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    std::string machine = root_ + "/machine";
    Application->ResetForTests();
    platform::RunOptions options;
    options.machineFolder = machine;
    options.backend.name = "headless";
    run_ = platform::OpenRun(options, nullptr);  // creates the machine's defaults
    platform::ReplaceFileAtomically(machine + "/machine.ini",
                                    "[Screen]\r\nWidth=" + std::to_string(screenWidth) +
                                        "\r\nHeight=" + std::to_string(screenHeight) + "\r\n");
    run_.reset();
    run_ = platform::OpenRun(options, nullptr);
    if (!run_) std::abort();
    platform::MakeDirectories(machine + "/drive_c/pics");
    platform::ReplaceFileAtomically(machine + "/drive_c/pics/big.jpg", jpeg);
    std::string ini = "[Options]\r\nSound=0\r\nPicdis=" + std::to_string(options::Code(mode)) +
                      "\r\nTime=" + std::to_string(options::Code(options::Delay::Seconds8)) +
                      "\r\n[JpegConfig]\r\nName1=C:\\pics\\big.jpg\r\n";
    for (int i = 2; i <= 500; ++i) ini += "Name" + std::to_string(i) + "=Null\r\n";
    ini += "[WavConfig]\r\n";
    for (int i = 1; i <= 500; ++i) ini += "Name" + std::to_string(i) + "=Null\r\n";
    platform::ReplaceFileAtomically(machine + "/drive_c/WINDOWS/bench_display.ini", ini);
    Application->Initialize();
    form = Application->CreateForm<TForm1>();
    Application->ProcessMessages();  // the first paint
  }
  ~DisplayFixture() {
    Application->ResetForTests();
    run_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TForm1* form = nullptr;
  platform::Machine& Machine() const { return run_->GetMachine(); }

 private:
  std::unique_ptr<platform::ProgramRun> run_;
  std::string root_;
};

const std::string& BigJpeg() {
  static const std::string bytes = bench::MakeJpeg();
  return bytes;
}

void BM_DecodeFloor(benchmark::State& state) {
  // libjpeg-turbo reading the file from disk into fresh memory, as a load must.
  DisplayFixture fixture(1024, 768, options::DisplayMode::DefaultSize, BigJpeg());
  auto path = fixture.Machine().ToLinuxPath("C:\\pics\\big.jpg");
  for (auto _ : state) {
    auto bytes = platform::ReadWholeFile(*path);
    // Fresh memory for every picture, as a load must take.
    auto pixels = bench::FreshPixels(std::size_t(bench::kWidth) * bench::kHeight);
    bench::BareDecode(*bytes, pixels.get());
    benchmark::DoNotOptimize(pixels.get());
  }
}

void BM_LoadNextPicture(benchmark::State& state) {
  DisplayFixture fixture(1024, 768, options::DisplayMode::DefaultSize, BigJpeg());
  for (auto _ : state) {
    fixture.form->LoadNextPicture();
    benchmark::DoNotOptimize(fixture.form->Image5->Picture().Graphic().get());
    fixture.form->Image5->ClearPicture();
  }
}

void BM_StretchTick(benchmark::State& state) {
  DisplayFixture fixture(1920, 1080, options::DisplayMode::Stretch, BigJpeg());
  for (auto _ : state) {
    fixture.form->Timer1Timer(fixture.form->Timer1);
    fixture.form->Paint();  // the composite that the loop's WM_PAINT makes
  }
}

void BM_SlideStep(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  static const std::string picture = bench::MakeJpeg(640, 480);
  DisplayFixture fixture(width, height, options::DisplayMode::Slide, picture);
  fixture.form->LoadNextPicture();
  TBitmapCanvas bitmap;
  bitmap.Assign(fixture.form->Image5->Picture().Graphic());
  const TCanvas source = bitmap.Canvas();
  int x = 0;
  for (auto _ : state) {
    // One step: the copy one pixel further on, and the loop's look at its messages.
    fixture.form->Canvas()->CopyRect(Rect(x - 640, 0, x, 480), source, Rect(0, 0, 640, 480));
    Application->ProcessMessages();
    x = x >= 640 ? 0 : x + 1;
  }
}

}  // namespace

BENCHMARK(BM_DecodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNextPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlideStep)->Args({1024, 768})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
