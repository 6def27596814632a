#include "platform/graphics/shrink.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Rows are weighted in 128ths (a byte times that, summed, fits a signed 16-bit lane), columns in
// 16384ths (a sum times that fits a signed 32-bit lane).
constexpr std::int64_t kDown = 128;
constexpr std::int64_t kAcross = 16384;
constexpr int kOutShift = 21;  // 7 + 14: a sum back to 8 bits

// The part of input positions up to `position` that lies in output pixel `k`, in `one`ths of it,
// where one output pixel is `inSize` long and one input pixel `outSize`. The weights of the
// inputs under one output pixel are differences of these, so they sum to `one` exactly.
std::int64_t Reach(std::int64_t position, std::int64_t k, std::int64_t inSize, std::int64_t one) {
  const std::int64_t into = std::clamp<std::int64_t>(position - k * inSize, 0, inSize);
  return (into * one + inSize / 2) / inSize;
}

// The weight of input pixel `i` in output pixel `k`.
std::int64_t Weight(std::int64_t i, std::int64_t k, std::int64_t inSize, std::int64_t outSize,
                    std::int64_t one) {
  const std::int64_t begin = std::max(i * outSize, k * inSize);
  const std::int64_t end = std::min((i + 1) * outSize, (k + 1) * inSize);
  return end <= begin ? 0 : Reach(end, k, inSize, one) - Reach(begin, k, inSize, one);
}

// sums[i] += bytes[i] * weight, eight at a time: the compiler's default settings would take one.
void AddWeighted(std::int16_t* sums, const unsigned char* bytes, std::size_t n,
                 std::int16_t weight) {
  using Bytes8 = unsigned char __attribute__((vector_size(8)));
  using Sums8 = std::int16_t __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Bytes8 b;
    Sums8 s;
    std::memcpy(&b, bytes + i, sizeof b);
    std::memcpy(&s, sums + i, sizeof s);
    s += __builtin_convertvector(b, Sums8) * weight;
    std::memcpy(sums + i, &s, sizeof s);
  }
  for (; i < n; ++i) sums[i] = std::int16_t(sums[i] + bytes[i] * weight);
}

}  // namespace

RowShrinker::RowShrinker(int inWidth, int inHeight, int outWidth, int outHeight, bool bottomUp,
                         Emit emit)
    : inWidth_(std::max(1, inWidth)),
      inHeight_(std::max(1, inHeight)),
      outWidth_(std::clamp(outWidth, 1, inWidth_)),
      outHeight_(std::clamp(outHeight, 1, inHeight_)),
      bottomUp_(bottomUp),
      emit_(std::move(emit)) {
  // Output pixel x covers input positions [x * inWidth, (x + 1) * inWidth), input pixel i
  // covers [i * outWidth, (i + 1) * outWidth). Every output pixel takes as many columns as the
  // widest (an even number: they are weighed two at a time), the rest weighing nothing.
  const std::int64_t in = inWidth_, out = outWidth_;
  auto first = [&](std::int64_t x) { return x * in / out; };
  auto last = [&](std::int64_t x) { return ((x + 1) * in - 1) / out; };
  taps_ = 2;
  for (std::int64_t x = 0; x < out; ++x)
    taps_ = std::max(taps_, std::uint32_t(last(x) - first(x) + 1));
  taps_ += taps_ % 2;
  firsts_.resize(std::size_t(outWidth_));
  // Each pair of weights as a lane of two: (w0, w1), four times over, ready to multiply with.
  weights_.assign(std::size_t(outWidth_) * taps_ * 4, 0);
  for (std::int64_t x = 0; x < out; ++x) {
    firsts_[std::size_t(x)] = std::uint32_t(first(x));
    for (std::int64_t i = first(x); i <= last(x); ++i) {
      const std::size_t t = std::size_t(i - first(x));
      for (std::size_t lane = 0; lane < 4; ++lane)
        weights_[(std::size_t(x) * taps_ + t / 2 * 2) * 4 + lane * 2 + t % 2] =
            std::int16_t(Weight(i, x, in, out, kAcross));
    }
  }
  // Room past the last column for the taps that reach beyond it, summed as zero.
  for (auto& s : sums_) s.assign((std::size_t(inWidth_) + taps_) * 4, 0);
  out_.resize(std::size_t(outWidth_));
}

void RowShrinker::AddRow(const std::uint32_t* row) {
  if (added_ >= inHeight_) return;
  // Down: this row's share of the one or two output rows it lies under, in the order the rows
  // come (a bottom-up picture is shrunk as its mirror image and written back the right way).
  const std::int64_t a = added_++, in = inHeight_, out = outHeight_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(row);
  const std::size_t n = std::size_t(inWidth_) * 4;
  for (std::int64_t k = a * out / in; k <= ((a + 1) * out - 1) / in && k < out; ++k)
    AddWeighted(sums_[k - sumsRow_].data(), bytes, n, std::int16_t(Weight(a, k, in, out, kDown)));
  // The output rows whose inputs have all come.
  while (sumsRow_ < outHeight_ && (a + 1) * out >= std::int64_t(sumsRow_ + 1) * in) EmitRow();
}

void RowShrinker::Finish() {
  while (sumsRow_ < outHeight_) EmitRow();
}

void RowShrinker::EmitRow() {
  // Across: each output pixel's columns, weighted, two at a time. x8r8g8b8 lies in memory as
  // b, g, r, x: the sums of two neighbouring pixels are interleaved channel by channel and each
  // pair multiplied by its two weights and added in one step.
  const std::int16_t* sums = sums_[0].data();
  const std::int16_t* w = weights_.data();
  std::uint32_t* dst = out_.data();
  const std::uint32_t taps = taps_;
  constexpr std::int32_t kHalf = 1 << (kOutShift - 1);
#if defined(__SSE2__)
  // One output pixel's sum in four 32-bit lanes (b, g, r, x), shifted back to bytes' range.
  auto pixel = [&](std::uint32_t first) {
    const std::int16_t* p = sums + std::size_t(first) * 4;
    __m128i total = _mm_set1_epi32(kHalf);
    for (std::uint32_t i = 0; i < taps; i += 2, p += 8) {
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i pairs = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
      const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i * 4));
      total = _mm_add_epi32(total, _mm_madd_epi16(pairs, weights));
    }
    w += taps * 4;
    return _mm_srai_epi32(total, kOutShift);
  };
  // Two pixels packed and stored at once.
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  std::size_t x = 0;
  for (; x + 2 <= firsts_.size(); x += 2) {
    const __m128i a = pixel(firsts_[x]);
    const __m128i b = pixel(firsts_[x + 1]);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_and_si128(bytes, colour));
  }
  for (; x < firsts_.size(); ++x) {
    const __m128i a = pixel(firsts_[x]);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, a), _mm_setzero_si128());
    dst[x] = std::uint32_t(_mm_cvtsi128_si32(bytes)) & 0x00FFFFFFu;
  }
#else
  for (const std::uint32_t first : firsts_) {
    const std::int16_t* p = sums + std::size_t(first) * 4;
    std::int32_t b = kHalf, g = kHalf, r = kHalf;
    for (std::uint32_t i = 0; i < taps; ++i, p += 4) {
      const std::int32_t weight = w[i / 2 * 8 + i % 2];
      b += std::int32_t(p[0]) * weight;
      g += std::int32_t(p[1]) * weight;
      r += std::int32_t(p[2]) * weight;
    }
    auto channel = [](std::int32_t v) { return std::uint32_t(std::clamp(v >> kOutShift, 0, 255)); };
    *dst++ = channel(r) << 16 | channel(g) << 8 | channel(b);
    w += taps * 4;
  }
#endif
  std::swap(sums_[0], sums_[1]);
  std::fill(sums_[1].begin(), sums_[1].end(), std::int16_t(0));
  const int row = sumsRow_++;
  emit_(bottomUp_ ? outHeight_ - 1 - row : row, out_.data());
}

}  // namespace platform
