// How the desktop turns FLTK's key numbers into the virtual-key codes of the message loop.
#pragma once

#include "platform/win32/types.h"

namespace platform::desktop {

// A key no code stands for (a vendor key, a dead key): it still counts as a key.
inline constexpr WPARAM kUnknownVirtualKey = 0xFF;

// The virtual-key code of FLTK's Fl::event_key() number: letters and digits as their upper-case
// ASCII, F1.. from 0x70, arrows, keypad, modifiers and punctuation as a US keyboard has them.
WPARAM VirtualKeyOf(int flKey);

}  // namespace platform::desktop
