/*
 * Turns an XKB key symbol into a virtual-key code without keeping any state. Letters, digits,
 * function keys and keypad digits are computed, since their symbols and codes rise in step; the
 * rest is looked up in two constant tables by linear search. A symbol found in neither gives
 * kUnknownVirtualKey, so the result is never zero.
 */
#include "platform/backend/wayland/keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace platform::wayland {

namespace {

// One table row. Several symbols may share a code, as both Shift keys give 0x10, but a symbol
// should have one row, since the search stops at the first match.
struct KeyCode {
  std::uint32_t keysym;
  WPARAM vk;
};

// The keys that are neither letters, digits, function keys nor keypad digits.
constexpr KeyCode kKeys[] = {
    {XKB_KEY_space, 0x20},        {XKB_KEY_BackSpace, 0x08},    {XKB_KEY_Tab, 0x09},
    {XKB_KEY_ISO_Left_Tab, 0x09}, {XKB_KEY_Return, 0x0D},       {XKB_KEY_KP_Enter, 0x0D},
    {XKB_KEY_Pause, 0x13},        {XKB_KEY_Caps_Lock, 0x14},    {XKB_KEY_Escape, 0x1B},
    {XKB_KEY_Prior, 0x21},        {XKB_KEY_Next, 0x22},         {XKB_KEY_End, 0x23},
    {XKB_KEY_Home, 0x24},         {XKB_KEY_Left, 0x25},         {XKB_KEY_Up, 0x26},
    {XKB_KEY_Right, 0x27},        {XKB_KEY_Down, 0x28},         {XKB_KEY_Print, 0x2C},
    {XKB_KEY_Insert, 0x2D},       {XKB_KEY_Delete, 0x2E},       {XKB_KEY_Help, 0x2F},
    {XKB_KEY_Meta_L, 0x5B},       {XKB_KEY_Super_L, 0x5B},      {XKB_KEY_Meta_R, 0x5C},
    {XKB_KEY_Super_R, 0x5C},      {XKB_KEY_Menu, 0x5D},         {XKB_KEY_KP_Multiply, 0x6A},
    {XKB_KEY_KP_Add, 0x6B},       {XKB_KEY_KP_Separator, 0x6C}, {XKB_KEY_KP_Subtract, 0x6D},
    {XKB_KEY_KP_Decimal, 0x6E},   {XKB_KEY_KP_Delete, 0x6E},    {XKB_KEY_KP_Divide, 0x6F},
    {XKB_KEY_Num_Lock, 0x90},     {XKB_KEY_Scroll_Lock, 0x91},  {XKB_KEY_Shift_L, 0x10},
    {XKB_KEY_Shift_R, 0x10},      {XKB_KEY_Control_L, 0x11},    {XKB_KEY_Control_R, 0x11},
    {XKB_KEY_Alt_L, 0x12},        {XKB_KEY_Alt_R, 0x12},        {XKB_KEY_semicolon, 0xBA},
    {XKB_KEY_equal, 0xBB},        {XKB_KEY_comma, 0xBC},        {XKB_KEY_minus, 0xBD},
    {XKB_KEY_period, 0xBE},       {XKB_KEY_slash, 0xBF},        {XKB_KEY_grave, 0xC0},
    {XKB_KEY_bracketleft, 0xDB},  {XKB_KEY_backslash, 0xDC},    {XKB_KEY_bracketright, 0xDD},
    {XKB_KEY_apostrophe, 0xDE},   {XKB_KEY_less, 0xE2},
};

// The keypad's keys without Num Lock are its digits, as the X11 desktop reports them.
constexpr KeyCode kKeypadMoves[] = {
    {XKB_KEY_KP_Insert, 0x60}, {XKB_KEY_KP_End, 0x61},  {XKB_KEY_KP_Down, 0x62},
    {XKB_KEY_KP_Next, 0x63},   {XKB_KEY_KP_Left, 0x64}, {XKB_KEY_KP_Begin, 0x65},
    {XKB_KEY_KP_Right, 0x66},  {XKB_KEY_KP_Home, 0x67}, {XKB_KEY_KP_Up, 0x68},
    {XKB_KEY_KP_Prior, 0x69},
};

}  // namespace

WPARAM VirtualKeyOfKeysym(std::uint32_t sym) {
  // Lower-case letters take the upper-case code: for "c", 0x63 - 0x61 + 0x41 = 0x43.
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return WPARAM(sym - XKB_KEY_a + 'A');
  // For these the symbol's value is already the ASCII code, so it is returned unchanged.
  if ((sym >= XKB_KEY_A && sym <= XKB_KEY_Z) || (sym >= XKB_KEY_0 && sym <= XKB_KEY_9))
    return WPARAM(sym);
  // F1 gives 0x70, F5 gives 0x70 + 4 = 0x74 and F24 gives 0x87.
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return WPARAM(0x70 + (sym - XKB_KEY_F1));
  if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return WPARAM(0x60 + (sym - XKB_KEY_KP_0));
  for (const KeyCode& k : kKeypadMoves)
    if (k.keysym == sym) return k.vk;
  for (const KeyCode& k : kKeys)
    if (k.keysym == sym) return k.vk;
  return kUnknownVirtualKey;
}

}  // namespace platform::wayland
