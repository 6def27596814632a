// The Windows data types and constants that the programs' code relies on. These are our own
// definitions with the conventional names and sizes of 32-bit Windows.
#pragma once

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using PVOID = void*;

// Handles are small opaque numbers handed out by the platform; 0 is "none".
using HWND = std::uintptr_t;
using HMODULE = std::uintptr_t;
using HINSTANCE = HMODULE;
using FARPROC = void (*)();

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// Counts the closing NUL, so a path buffer of this size holds 259 characters.
inline constexpr DWORD MAX_PATH = 260;

// Messages the loop carries.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
// On Windows, keys pressed with Alt held, and F10, arrive as the SYS variants, so code that
// watches for any key must handle both pairs.
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
// On Windows this replaces the second WM_LBUTTONDOWN of a double click rather than following it.
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT MM_MCINOTIFY = 0x03B9;

// MM_MCINOTIFY's wParam.
inline constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 0x0001;
inline constexpr WPARAM MCI_NOTIFY_SUPERSEDED = 0x0002;
inline constexpr WPARAM MCI_NOTIFY_ABORTED = 0x0004;
inline constexpr WPARAM MCI_NOTIFY_FAILURE = 0x0008;

inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
// The Alt key.
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
// VK_PRIOR is Page Up and VK_NEXT is Page Down.
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_F10 = 0x79;

// The action number by which a program announces that a screensaver starts or stops running.
inline constexpr UINT SPI_SETSCREENSAVERRUNNING = 97;

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// All bits set marks a failed query, so compare with it before testing single attribute bits:
// every bit test would succeed on it.
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// Attributes are separate bits to be combined with OR: a read-only ordinary file from
// FindFirstFileA has 0x20 | 0x01 = 0x21.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;

// The handle and both parameters are pointer-sized, so on a 64-bit build this struct is larger
// than its 32-bit Windows counterpart.
struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
};

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize = 0;
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  char szCSDVersion[128] = {};
};
// Five DWORDs and 128 characters, 5 * 4 + 128 = 148, the size 32-bit Windows programs expect; an
// added field or padding stops the build here.
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Packs lo into bits 0-15 and hi into bits 16-31. The 16-bit casts drop sign extension, which
// would otherwise overwrite the high word: (-1, 2) gives 0x0002FFFF. Readers must cast each half
// back to a signed 16-bit type to recover negative coordinates.
inline constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return LPARAM((std::uint32_t(std::uint16_t(lo))) | (std::uint32_t(std::uint16_t(hi)) << 16));
}
