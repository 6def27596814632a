// Pictures: TPicture holds a TGraphic (TBitmap, TJPEGImage, TIcon). Decoded pixels are
// immutable and shared, so copying a graphic from one picture to another is a reference and
// costs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Decoded pixels, 32 bits each as 0x00RRGGBB (x8r8g8b8), rows top to bottom, no padding.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

}  // namespace platform

// Raised when a picture file cannot be loaded.
class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TGraphic {
 public:
  TGraphic(std::shared_ptr<const platform::PixelImage> image, std::string source)
      : image_(std::move(image)), source_(std::move(source)) {}
  virtual ~TGraphic() = default;
  virtual const char* Kind() const = 0;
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

class TBitmap : public TGraphic {
 public:
  using TGraphic::TGraphic;
  TBitmap() : TGraphic(nullptr, "") {}
  const char* Kind() const override { return "TBitmap"; }
};

class TJPEGImage : public TGraphic {
 public:
  using TGraphic::TGraphic;
  const char* Kind() const override { return "TJPEGImage"; }
};

class TIcon : public TGraphic {
 public:
  using TGraphic::TGraphic;
  const char* Kind() const override { return "TIcon"; }
};

class TPicture {
 public:
  const std::shared_ptr<const TGraphic>& Graphic() const { return graphic_; }
  void SetGraphic(std::shared_ptr<const TGraphic> graphic) { graphic_ = std::move(graphic); }
  void Assign(const TPicture& other) { graphic_ = other.graphic_; }
  void Clear() { graphic_.reset(); }
  bool Empty() const { return !graphic_ || graphic_->Empty(); }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

  // Loads and decodes the whole file (a Windows path); the decoder is chosen by the file
  // name's extension. Throws EInvalidGraphic when the file is missing, of an unknown or
  // unsupported kind, or damaged; the picture is then unchanged.
  void LoadFromFile(const std::string& windowsPath);

 private:
  std::shared_ptr<const TGraphic> graphic_;
};

namespace platform {
// The graphic for a file's bytes, by the extension of `name`; throws EInvalidGraphic.
std::shared_ptr<const TGraphic> DecodeGraphic(const std::string& name, std::string_view bytes,
                                              const std::string& source);
}  // namespace platform
