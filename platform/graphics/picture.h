// Pictures: TPicture holds a TGraphic; decoded pixels are immutable and shared, so copying a
// graphic from one picture to another is a reference and costs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Decoded pixels, 32 bits each as 0x00RRGGBB (x8r8g8b8), rows top to bottom.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

}  // namespace platform

class TGraphic {
 public:
  TGraphic(std::shared_ptr<const platform::PixelImage> image, std::string source)
      : image_(std::move(image)), source_(std::move(source)) {}
  int Width() const { return image_ ? image_->width : 0; }
  int Height() const { return image_ ? image_->height : 0; }
  bool Empty() const { return !image_ || image_->width <= 0 || image_->height <= 0; }
  // The Windows path it was loaded from, or "fallback".
  const std::string& Source() const { return source_; }
  const std::shared_ptr<const platform::PixelImage>& Image() const { return image_; }

 private:
  std::shared_ptr<const platform::PixelImage> image_;
  std::string source_;
};

class TPicture {
 public:
  const std::shared_ptr<const TGraphic>& Graphic() const { return graphic_; }
  void SetGraphic(std::shared_ptr<const TGraphic> graphic) { graphic_ = std::move(graphic); }
  void Assign(const TPicture& other) { graphic_ = other.graphic_; }
  void Clear() { graphic_.reset(); }
  bool Empty() const { return !graphic_; }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

 private:
  std::shared_ptr<const TGraphic> graphic_;
};
