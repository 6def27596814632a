/*
 * Maps a toolkit key number to a virtual-key code, by arithmetic for the contiguous runs (letters,
 * digits, function keys, keypad digits) and by a table for the rest.
 */
#include "platform/backend/desktop/keys.h"

#include <FL/Enumerations.H>

namespace platform::desktop {

namespace {

// Several keys may share one code: both Enter keys give 0x0D and both Shifts 0x10, so the table
// cannot be read backwards.
struct KeyCode {
  int flKey;
  WPARAM vk;
};

// The keys that are neither letters, digits, function keys nor keypad digits.
constexpr KeyCode kKeys[] = {
    {' ', 0x20},
    {FL_BackSpace, 0x08},
    {FL_Tab, 0x09},
    {FL_Enter, 0x0D},
    {FL_KP_Enter, 0x0D},
    {FL_Pause, 0x13},
    {FL_Caps_Lock, 0x14},
    {FL_Escape, 0x1B},
    {FL_Page_Up, 0x21},
    {FL_Page_Down, 0x22},
    {FL_End, 0x23},
    {FL_Home, 0x24},
    {FL_Left, 0x25},
    {FL_Up, 0x26},
    {FL_Right, 0x27},
    {FL_Down, 0x28},
    {FL_Print, 0x2C},
    {FL_Insert, 0x2D},
    {FL_Delete, 0x2E},
    {FL_Help, 0x2F},
    {FL_Meta_L, 0x5B},
    {FL_Meta_R, 0x5C},
    {FL_Menu, 0x5D},
    {FL_KP + '*', 0x6A},
    {FL_KP + '+', 0x6B},
    {FL_KP + ',', 0x6C},
    {FL_KP + '-', 0x6D},
    {FL_KP + '.', 0x6E},
    {FL_KP + '/', 0x6F},
    {FL_Num_Lock, 0x90},
    {FL_Scroll_Lock, 0x91},
    {FL_Shift_L, 0x10},
    {FL_Shift_R, 0x10},
    {FL_Control_L, 0x11},
    {FL_Control_R, 0x11},
    {FL_Alt_L, 0x12},
    {FL_Alt_R, 0x12},
    {';', 0xBA},
    {'=', 0xBB},
    {',', 0xBC},
    {'-', 0xBD},
    {'.', 0xBE},
    {'/', 0xBF},
    {'`', 0xC0},
    {'[', 0xDB},
    {'\\', 0xDC},
    {']', 0xDD},
    {'\'', 0xDE},
    {FL_Iso_Key, 0xE2},
};

}  // namespace

WPARAM VirtualKeyOf(int key) {
  // Unconverted, 'a' (0x61) would come out as the code of keypad 1.
  if (key >= 'a' && key <= 'z') return WPARAM(key - 'a' + 'A');
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return WPARAM(key);
  // FL_F itself is no key, hence the strict bound: FL_F + 1 gives 0x70, FL_F + 24 gives 0x87.
  if (key > FL_F && key <= FL_F + 24) return WPARAM(0x70 + (key - FL_F - 1));
  if (key >= FL_KP + '0' && key <= FL_KP + '9') return WPARAM(0x60 + (key - FL_KP - '0'));
  // The first match wins, so a second entry for the same key would have no effect.
  for (const KeyCode& k : kKeys)
    if (k.flKey == key) return k.vk;
  return kUnknownVirtualKey;
}

}  // namespace platform::desktop
