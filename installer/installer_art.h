// The installer's own pictures, drawn by code: its icon (a framed landscape with an arrow
// going down into a tray, in 32 x 32 and 16 x 16 images) and the picture on its "Print" button
// (a printer with a sheet coming out, normal and disabled side by side). The same bytes come
// out on every run.
#pragma once

#include <string>

namespace installer_art {

inline constexpr int kIconSize = 32;
inline constexpr int kSmallIconSize = 16;
inline constexpr int kGlyphSize = 16;

// An icon file (.ico) holding the 32 x 32 and the 16 x 16 image, 24 bits, opaque.
std::string IconFile();

// A 24-bit bitmap file of 32 x 16 pixels: the normal and the disabled printer, 16 x 16 each,
// on the button face's grey.
std::string PrintGlyphFile();

}  // namespace installer_art
