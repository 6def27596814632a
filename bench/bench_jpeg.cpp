// Decoding a 4000 x 3000 photograph-sized JPEG (quality 90, 4:2:0). The floor is libjpeg-turbo
// alone decoding into a buffer it is handed, with nothing of ours around it; DecodeJpeg should
// cost next to nothing more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/jpeg.h"
// After our headers: jpeglib.h defines TRUE and FALSE as macros.
#include "bench/picture_fixture.h"

namespace {

using bench::BareDecode;
using bench::kHeight;
using bench::kWidth;
using bench::MakeJpeg;

void SetCounters(benchmark::State& state, const std::string& bytes) {
  state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
  state.counters["file_bytes"] = double(bytes.size());
}

void BM_DecodeJpeg_Floor(benchmark::State& state, const std::string& bytes) {
  std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
  for (auto _ : state) {
    BareDecode(bytes, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, bytes);
}

// The floor again, into memory newly taken for each picture as DecodeJpeg must, with the same
// huge-page hint: what the kernel charges for fresh memory.
void BM_DecodeJpeg_FloorFreshMemory(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    auto pixels = bench::FreshPixels(std::size_t(kWidth) * kHeight);
    BareDecode(bytes, pixels.get());
    benchmark::DoNotOptimize(pixels.get());
    benchmark::ClobberMemory();
  }
  SetCounters(state, bytes);
}

void BM_DecodeJpeg(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    auto image = platform::DecodeJpeg(bytes);
    if (!image) {
      state.SkipWithError("DecodeJpeg refused the picture");
      break;
    }
    benchmark::DoNotOptimize(image->pixels.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, bytes);
}

// libjpeg-turbo alone at 4/8, the scale a 1920 x 1080 draw size takes.
void BM_DecodeJpeg_FloorHalf(benchmark::State& state, const std::string& bytes) {
  std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight / 4);
  for (auto _ : state) {
    BareDecode(bytes, pixels.data(), 4);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, bytes);
}

// Decoding for a draw size: libjpeg-turbo's DCT scaling to the smallest scale that covers it.
void BM_DecodeJpeg_ForDrawSize(benchmark::State& state, const std::string& bytes) {
  const platform::DrawSize drawSize{int(state.range(0)), int(state.range(1))};
  for (auto _ : state) {
    auto image = platform::DecodeJpeg(bytes, nullptr, drawSize);
    if (!image) {
      state.SkipWithError("DecodeJpeg refused the picture");
      break;
    }
    benchmark::DoNotOptimize(image->pixels.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bytes = MakeJpeg();
  benchmark::RegisterBenchmark("BM_DecodeJpeg_Floor", BM_DecodeJpeg_Floor, bytes)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DecodeJpeg_FloorFreshMemory", BM_DecodeJpeg_FloorFreshMemory,
                               bytes)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DecodeJpeg", BM_DecodeJpeg, bytes)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DecodeJpeg_FloorHalf", BM_DecodeJpeg_FloorHalf, bytes)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DecodeJpeg_ForDrawSize", BM_DecodeJpeg_ForDrawSize, bytes)
      ->Args({1920, 1080})
      ->Args({960, 540})
      ->Args({480, 270})
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
