// The installation manifest ("Quillora.ini" beside the installer) and the path rules of the
// installation.
#pragma once

#include <string>
#include <string_view>

namespace manifest {

inline constexpr char kFileName[] = "Quillora.ini";
inline constexpr char kOptions[] = "Options";
inline constexpr char kScrin[] = "Scrin";  // the screensaver program, relative to the folder
inline constexpr char kIniin[] = "Iniin";  // the configuration file's name in the Windows directory
inline constexpr char kMediaFolder[] = "BrevmontCD\\";

// A list value as the installation uses it: every character below 33 (blanks and control
// characters) removed from both ends.
std::string TrimListValue(std::string_view value);

// Whether a file name taken from the manifest stays inside the folder it is joined to: not
// absolute ("\x", "/x", "\\server\share"), not drive-qualified (no ":" anywhere), and with no
// component made of dots and blanks only that holds two dots or more (".." and what a
// file system might take for it). A name that does not stay is treated as a file missing from
// the installation, so nothing is read from or written to outside the installer's folder, the
// media folder and the Windows directory.
bool StaysInFolder(std::string_view name);

// Whether `name` holds "*" or "?": a pattern that a directory search would match against other
// names, never the name of a file.
bool HasWildcard(std::string_view name);

// A manifest name the installation takes: one that stays in its folder and is no pattern. Any
// other counts as a file missing from the installation.
bool IsUsableName(std::string_view name);

// Everything up to and including the last "\" or ":" (empty when there is none).
std::string FolderPart(std::string_view path);
// Everything after the last "\" or ":".
std::string FilePart(std::string_view path);
// A file name cut at its first ".": the "." and all after it removed.
std::string BeforeFirstDot(std::string_view name);

}  // namespace manifest
