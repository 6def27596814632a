// The screensaver's configuration file: its place, its sections and keys.
#pragma once

#include <cstddef>
#include <string>

namespace config {

inline constexpr char kOptions[] = "Options";
inline constexpr char kPictures[] = "JpegConfig";
inline constexpr char kSounds[] = "WavConfig";
inline constexpr char kEmptySlot[] = "Null";
inline constexpr int kSlotCount = 500;
// The most characters a list slot reads back with (the profile reader's 1024-character buffer).
inline constexpr std::size_t kMaxSlotText = 1023;

inline constexpr char kSound[] = "Sound";
inline constexpr char kSeq[] = "Seq";
inline constexpr char kColor[] = "Color";
inline constexpr char kPicdis[] = "Picdis";
inline constexpr char kTime[] = "Time";
inline constexpr char kHeight[] = "Height";
inline constexpr char kWidth[] = "Width";
inline constexpr char kStatus[] = "Status";
inline constexpr char kRepeat[] = "Repeat";
inline constexpr char kChange[] = "Change";
inline constexpr char kEventTime[] = "EventTime";
inline constexpr char kSize[] = "Size";
inline constexpr char kAbendKey[] = "Abend Key";
inline constexpr char kColorcodes[] = "Colorcodes";
inline constexpr char kNamea[] = "Namea";

// "Name1" .. "Name500".
std::string SlotKey(int slot);

// What stands for the Windows directory when it cannot be had.
inline constexpr char kFallbackWindowsDir[] = "c:\\windows";

// The Windows directory: GetWindowsDirectoryA into a buffer of 200 characters. A failed call,
// or a directory that does not fit (the call then leaves the buffer untouched), gives
// "c:\windows", for the display, the settings dialog and the installer alike.
std::string WindowsDir();

// The program's file name (without its folder) cut at its first ".".
std::string ProgramBaseName(const std::string& exeName);

// WindowsDir + "\" + base name + ".ini".
std::string ConfigPath(const std::string& windowsDir, const std::string& exeName);

}  // namespace config
