// Shrinking pixels to a given size as their rows come, so that a decoder never holds more than
// the shrunk picture: each pixel out is the mean of the pixels it covers (a box filter of any
// ratio: an area average), with the weights of every column and row worked out once.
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
  // The next row of `inWidth` pixels (x8r8g8b8). Rows past the last are ignored.
  void AddRow(const std::uint32_t* row);
  // The rows not yet added count as black: a decoder that stops early leaves no row unwritten.
  void Finish();
  int RowsAdded() const { return added_; }

 private:
  struct Tap {
    std::uint32_t first;  // the first input pixel, and its weight and the others' in weights_
    std::uint32_t count;
  };
  void EmitRow(int outRow);
  int inWidth_, inHeight_, outWidth_, outHeight_;
  bool bottomUp_;
  Emit emit_;
  int added_ = 0;
  std::vector<Tap> columns_;
  std::vector<std::uint16_t> weights_;  // of the columns' taps, summing to kOne for each column
  std::vector<std::uint32_t> row_;      // the current input row shrunk across: 3 channels a pixel
  std::vector<std::uint32_t> sums_[2];  // the output rows being summed: this one and the next
  std::vector<std::uint32_t> out_;      // the row emitted
  int sumsRow_ = 0;                     // the output row sums_[0] belongs to
};

}  // namespace platform
