// The display's own costs beside their floors, measured in the same run:
//  - LoadNextPicture of a 4000 x 3000 JPEG against libjpeg-turbo decoding the same file;
//  - a Stretch tick (load at the scale drawn, stretch to 1920 x 1080, composite) against
//    that decode and against the bare decode from memory, with the 1/8-scale decode beside
//    them (the entropy decoding that no scale removes);
//  - a Slide step of a 640 x 480 picture on a 1024 x 768 and on a 3840 x 2160 surface.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/display_fixture.h"
#include "platform/base/files.h"
#include "platform/machine/machine.h"
#include "platform/program/program.h"
// After our headers: jpeglib.h defines TRUE and FALSE as macros.
#include "bench/picture_fixture.h"

namespace {

using bench::DisplayFixture;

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

void BM_DecodeFloorWarm(benchmark::State& state) {
  // libjpeg-turbo alone from memory into memory it used before: the bare decode.
  std::unique_ptr<std::uint32_t[]> pixels(
      new std::uint32_t[std::size_t(bench::kWidth) * bench::kHeight]());
  for (auto _ : state) {
    bench::BareDecode(BigJpeg(), pixels.get());
    benchmark::DoNotOptimize(pixels.get());
  }
}

void BM_DecodeEighth(benchmark::State& state) {
  // The same at 1/8 scale: little more than reading the entropy-coded data, which every scale
  // must do whole; no decode for a draw size can cost less.
  std::unique_ptr<std::uint32_t[]> pixels(
      new std::uint32_t[std::size_t(bench::kWidth) * bench::kHeight / 64 + bench::kWidth]());
  for (auto _ : state) {
    bench::BareDecode(BigJpeg(), pixels.get(), 1);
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
  // Steps only: no tick comes in however long the steps' virtual time runs.
  fixture.form->Timer1->SetEnabled(false);
  const platform::Surface& surface = fixture.form->Surface();
  int x = 0;
  for (auto _ : state) {
    // One step as a frame shows it: the copy one pixel further on, made on the surface (as the
    // screen's read makes it), and the loop's look at its messages.
    fixture.form->Canvas()->CopyRect(Rect(x - 640, 0, x, 480), source, Rect(0, 0, 640, 480));
    benchmark::DoNotOptimize(surface.Pixels());
    Application->ProcessMessages();
    x = x >= 640 ? 0 : x + 1;
  }
}

}  // namespace

BENCHMARK(BM_DecodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFloorWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEighth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNextPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlideStep)->Args({1024, 768})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
