#include "platform/backend/desktop/keys.h"

#include <FL/Enumerations.H>

namespace platform::desktop {

WPARAM VirtualKeyOf(int key) {
  if (key >= 'a' && key <= 'z') return WPARAM(key - 'a' + 'A');
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return WPARAM(key);
  if (key > FL_F && key <= FL_F + 24) return WPARAM(0x70 + (key - FL_F - 1));
  if (key >= FL_KP + '0' && key <= FL_KP + '9') return WPARAM(0x60 + (key - FL_KP - '0'));
  switch (key) {
    case ' ': return 0x20;
    case FL_BackSpace: return 0x08;
    case FL_Tab: return 0x09;
    case FL_Enter:
    case FL_KP_Enter: return 0x0D;
    case FL_Pause: return 0x13;
    case FL_Caps_Lock: return 0x14;
    case FL_Escape: return 0x1B;
    case FL_Page_Up: return 0x21;
    case FL_Page_Down: return 0x22;
    case FL_End: return 0x23;
    case FL_Home: return 0x24;
    case FL_Left: return 0x25;
    case FL_Up: return 0x26;
    case FL_Right: return 0x27;
    case FL_Down: return 0x28;
    case FL_Print: return 0x2C;
    case FL_Insert: return 0x2D;
    case FL_Delete: return 0x2E;
    case FL_Help: return 0x2F;
    case FL_Meta_L: return 0x5B;
    case FL_Meta_R: return 0x5C;
    case FL_Menu: return 0x5D;
    case FL_KP + '*': return 0x6A;
    case FL_KP + '+': return 0x6B;
    case FL_KP + ',': return 0x6C;
    case FL_KP + '-': return 0x6D;
    case FL_KP + '.': return 0x6E;
    case FL_KP + '/': return 0x6F;
    case FL_Num_Lock: return 0x90;
    case FL_Scroll_Lock: return 0x91;
    case FL_Shift_L:
    case FL_Shift_R: return 0x10;
    case FL_Control_L:
    case FL_Control_R: return 0x11;
    case FL_Alt_L:
    case FL_Alt_R: return 0x12;
    case ';': return 0xBA;
    case '=': return 0xBB;
    case ',': return 0xBC;
    case '-': return 0xBD;
    case '.': return 0xBE;
    case '/': return 0xBF;
    case '`': return 0xC0;
    case '[': return 0xDB;
    case '\\': return 0xDC;
    case ']': return 0xDD;
    case '\'': return 0xDE;
    case FL_Iso_Key: return 0xE2;
    default: return kUnknownVirtualKey;
  }
}

bool IsAltKey(int key) { return key == FL_Alt_L || key == FL_Alt_R; }

}  // namespace platform::desktop
