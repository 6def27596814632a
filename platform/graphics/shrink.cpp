#include "platform/graphics/shrink.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Weights are fractions of kOne; a row shrunk across keeps 8 bits below each channel's value.
constexpr std::uint32_t kOne = 1u << 14;
constexpr int kAcrossShift = 6;  // 8 + 14 - 16: what is kept of a column's sum
constexpr int kOutShift = 22;    // 8 + 14: a row's sum back to 8 bits

// The part of [begin, end) (input positions, in units where one output pixel is `inSize` long
// and one input pixel `outSize`) that lies from the start of output pixel `k`, as a fraction of
// kOne of that output pixel. The weights of the inputs under one output pixel are differences of
// these, so they sum to kOne exactly.
std::uint32_t Reach(std::int64_t position, std::int64_t k, std::int64_t inSize) {
  const std::int64_t from = k * inSize;
  const std::int64_t into = std::clamp<std::int64_t>(position - from, 0, inSize);
  return std::uint32_t((into * kOne + inSize / 2) / inSize);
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
  // covers [i * outWidth, (i + 1) * outWidth).
  const std::int64_t in = inWidth_, out_w = outWidth_;
  columns_.resize(std::size_t(outWidth_));
  for (std::int64_t x = 0; x < out_w; ++x) {
    const std::int64_t begin = x * in, end = (x + 1) * in;
    const std::int64_t first = begin / out_w, last = (end - 1) / out_w;
    columns_[std::size_t(x)] = Tap{std::uint32_t(first), std::uint32_t(last - first + 1)};
    for (std::int64_t i = first; i <= last; ++i)
      weights_.push_back(std::uint16_t(Reach(std::min(end, (i + 1) * out_w), x, in) -
                                       Reach(std::max(begin, i * out_w), x, in)));
  }
  row_.resize(std::size_t(outWidth_) * 3);
  out_.resize(std::size_t(outWidth_));
  for (auto& s : sums_) s.assign(std::size_t(outWidth_) * 3, 0);
}

void RowShrinker::AddRow(const std::uint32_t* row) {
  if (added_ >= inHeight_) return;
  // Across: each output pixel's columns, weighted.
  const std::uint16_t* w = weights_.data();
  std::uint32_t* across = row_.data();
  for (const Tap& tap : columns_) {
    std::uint32_t r = 0, g = 0, b = 0;
    const std::uint32_t* p = row + tap.first;
    for (std::uint32_t i = 0; i < tap.count; ++i) {
      const std::uint32_t v = p[i], weight = w[i];
      r += (v >> 16 & 255) * weight;
      g += (v >> 8 & 255) * weight;
      b += (v & 255) * weight;
    }
    w += tap.count;
    across[0] = r >> kAcrossShift;
    across[1] = g >> kAcrossShift;
    across[2] = b >> kAcrossShift;
    across += 3;
  }
  // Down: this row's share of the one or two output rows it lies under (in the order the rows
  // come; a bottom-up picture is shrunk as its mirror image and written back the right way).
  const std::int64_t a = added_++, in = inHeight_, out = outHeight_;
  const std::int64_t begin = a * out, end = (a + 1) * out;
  for (std::int64_t k = begin / in; k <= (end - 1) / in && k < out; ++k) {
    const std::uint32_t weight =
        Reach(std::min(end, (k + 1) * in), k, in) - Reach(std::max(begin, k * in), k, in);
    std::vector<std::uint32_t>& sums = sums_[k - sumsRow_];
    const std::size_t n = sums.size();
    for (std::size_t i = 0; i < n; ++i) sums[i] += row_[i] * weight;
  }
  // The output rows whose inputs have all come.
  while (sumsRow_ < outHeight_ && end >= std::int64_t(sumsRow_ + 1) * in) EmitRow(sumsRow_);
}

void RowShrinker::Finish() {
  while (sumsRow_ < outHeight_) EmitRow(sumsRow_);
}

void RowShrinker::EmitRow(int outRow) {
  std::uint32_t* dst = out_.data();
  const std::uint32_t* s = sums_[0].data();
  constexpr std::uint32_t half = 1u << (kOutShift - 1);
  for (int x = 0; x < outWidth_; ++x, s += 3) {
    dst[x] = std::min<std::uint32_t>(255, (s[0] + half) >> kOutShift) << 16 |
             std::min<std::uint32_t>(255, (s[1] + half) >> kOutShift) << 8 |
             std::min<std::uint32_t>(255, (s[2] + half) >> kOutShift);
  }
  std::swap(sums_[0], sums_[1]);
  std::fill(sums_[1].begin(), sums_[1].end(), 0u);
  sumsRow_ = outRow + 1;
  emit_(bottomUp_ ? outHeight_ - 1 - outRow : outRow, dst);
}

}  // namespace platform
