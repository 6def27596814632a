// Arbitrary bytes through the JPEG decoder: it must never crash, read out of bounds, leak, hang
// or hand back pixels that disagree with the size it reports.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/graphics/budget.h"
#include "platform/graphics/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto image = platform::DecodeJpeg(bytes, &why);
  if (!image) {
    if (why.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  if (!platform::WithinBudget(image->width, image->height) ||
      image->pixels.size() != std::size_t(image->width) * std::size_t(image->height))
    __builtin_trap();
  for (std::uint32_t pixel : image->pixels) {
    if (pixel >> 24) __builtin_trap();
  }
  return 0;
}
