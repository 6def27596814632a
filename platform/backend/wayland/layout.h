// Where the screen's content lies on an output's surface: 1:1 on an output of the screen's
// size (the primary), else scaled to fit with its aspect kept, in the middle, black bars
// beside it.
#pragma once

#include "platform/graphics/surface.h"

namespace platform::wayland {

Rect FitScreen(int screenWidth, int screenHeight, int outputWidth, int outputHeight);

// The output pixels that a change of `area` of the screen touches (a pixel more on every side
// for the bilinear filter when scaled).
Rect MapToOutput(const Rect& area, int screenWidth, int screenHeight, const Rect& placement);

}  // namespace platform::wayland
