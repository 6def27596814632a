// How the Wayland back end turns XKB key symbols into the virtual-key codes of the message
// loop: the same codes as the X11 desktop gives for the same keys (platform/backend/desktop/
// keys.h), from the key's symbol at its first shift level, whatever is held.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace platform::wayland {

// A key no code stands for (a vendor key, a dead key): it still counts as a key.
inline constexpr WPARAM kUnknownVirtualKey = 0xFF;

// The virtual-key code of an XKB key symbol: letters and digits as their upper-case ASCII, F1..
// from 0x70, arrows, keypad (with or without Num Lock), modifiers and punctuation as a US
// keyboard has them.
WPARAM VirtualKeyOfKeysym(std::uint32_t keysym);

}  // namespace platform::wayland
