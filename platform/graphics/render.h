#pragma once

#include "platform/graphics/picture.h"

class TForm;

namespace platform {

// What a form's window shows: its colour and its visible image controls in stacking order.
PixelImage RenderForm(const TForm& form, int width, int height);

}  // namespace platform
