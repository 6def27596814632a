// Arbitrary bytes as a bitmap file and as an icon: decoding must never crash, read out of
// bounds, hang or go past the picture budget, and whatever decodes must be a whole, opaque
// picture that survives being written as a bitmap and read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/graphics/bmp.h"
#include "platform/graphics/budget.h"

namespace {

void Check(const std::optional<platform::PixelImage>& image, const std::string& why) {
  using namespace platform;
  if (!image) {
    if (why.empty()) __builtin_trap();  // every refusal says why
    return;
  }
  if (!WithinBudget(image->width, image->height)) __builtin_trap();
  if (image->pixels.size() != size_t(image->width) * size_t(image->height)) __builtin_trap();
  for (std::uint32_t p : image->pixels) {
    if (p >> 24) __builtin_trap();
  }
  if (image->pixels.size() <= 4096) {
    auto again = DecodeBmp(EncodeBmp24(*image));
    if (!again || again->pixels != image->pixels) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  Check(platform::DecodeBmp(bytes, &why), why);
  why.clear();
  Check(platform::DecodeIco(bytes, &why), why);
  return 0;
}
