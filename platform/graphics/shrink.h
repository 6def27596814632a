// Shrinking pixels to a given size as their rows come, so that a decoder never holds more than
// the shrunk picture: each pixel out is the mean of the pixels it covers (a box filter of any
// ratio: an area average), with the weights of every column and row worked out once. Rows are
// summed down as they come (in 128ths, eight channels at a time) and across once an output row
// is whole (in 16384ths, two columns at a time), so each pixel is within a level or so of the
// exact mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class RowShrinker {
 public:
  // Output row `y` (counted from the top) with its `outWidth` pixels, once the rows over it have
  // come; the pixels are valid during the call.
  using Emit = std::function<void(int y, const std::uint32_t* row)>;
  // From `inWidth` x `inHeight` to `outWidth` x `outHeight` (each side above zero and no larger
  // than its input); with `bottomUp` the rows come from the bottom of the picture up, as a bitmap
  // stores them.
  RowShrinker(int inWidth, int inHeight, int outWidth, int outHeight, bool bottomUp, Emit emit);
  // The next row of `inWidth` pixels (x8r8g8b8, whatever their fourth byte holds: the rows out
  // have it zero). Rows past the last are ignored.
  void AddRow(const std::uint32_t* row);
  // The rows not yet added count as black: a decoder that stops early leaves no row unwritten.
  void Finish();
  int RowsAdded() const { return added_; }

 private:
  void EmitRow();
  int inWidth_, inHeight_, outWidth_, outHeight_;
  bool bottomUp_;
  Emit emit_;
  int added_ = 0;
  // Each output pixel's first input column, and the weights of its taps_ columns from there
  // (summing to 16384), each pair of them four times over.
  std::uint32_t taps_ = 1;
  std::vector<std::uint32_t> firsts_;
  std::vector<std::int16_t> weights_;
  // The output rows being summed down (this one and the next), every byte of the input row
  // weighted in 128ths: four channels a pixel, the fourth unused.
  std::vector<std::int16_t> sums_[2];
  int sumsRow_ = 0;                 // the output row sums_[0] belongs to (in the rows' order)
  std::vector<std::uint32_t> out_;  // the row emitted
};

}  // namespace platform
