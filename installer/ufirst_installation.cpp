// The installation that "I AGREE" runs: the folders, the manifest, the copies, the
// configuration file and the report.
#include <cstring>
#include <variant>
#include <vector>

#include "common/config.h"
#include "common/options.h"
#include "installer/manifest.h"
#include "installer/ucomplete.h"
#include "installer/ufirst.h"
#include "platform/base/strings.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/forms.h"
#include "platform/forms/inifiles.h"
#include "platform/forms/streams.h"
#include "platform/win32/findfile.h"
#include "platform/win32/win32.h"

namespace ufirst {

namespace {

bool DirectoryExists(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Found by a directory search and not a folder: a folder never counts as a file, and a
// pattern, which the search would match against other names, never does either.
bool FileExists(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  if (manifest::HasWildcard(cut == std::string::npos ? path : path.substr(cut + 1))) return false;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A file of the installation as the manifest names it: a usable name, an existing file, and
// really inside the installation folder, so that a symbolic link there cannot bring in a file
// from elsewhere (links that stay inside are followed).
bool IsInstallationFile(const std::string& installDir, const std::string& name) {
  const std::string path = installDir + name;
  return manifest::IsUsableName(name) && FileExists(path) &&
         platform::win32::LiesWithinFolder(path, installDir);
}

// One of the options an installation writes, with its value.
struct FixedOption {
  const char* key;
  std::variant<bool, int, const char*> value;
};

// The options every installation writes, in this order: the design's values, whatever the
// settings had been.
std::vector<FixedOption> FixedOptions() {
  return {
      {config::kSound, true},
      {config::kSeq, false},
      {config::kStatus, false},
      {config::kRepeat, false},
      {config::kChange, true},
      {config::kEventTime, true},
      {config::kColor, options::Code(options::ColorScheme::BlackOnly)},
      {config::kSize, 155},
      {config::kAbendKey, 215},
      {config::kTime, options::Code(options::Delay::Seconds30)},
      {config::kColorcodes, 23},
      {config::kNamea, "Windows"},
      {config::kPicdis, options::Code(options::DisplayMode::DefaultSize)},
      {config::kHeight, 25},
      {config::kWidth, 25},
  };
}

// Two names in the same folder that name one file: Windows names match without regard to case,
// and both separators separate.
bool SameFileName(std::string a, std::string b) {
  for (std::string* s : {&a, &b})
    for (char& c : *s)
      if (c == '/') c = '\\';
  return platform::AsciiIEquals(a, b);
}

}  // namespace

std::string TForm1::GetWindowsDir() {
  // As the display and the settings dialog have it: "c:\windows" when the call fails or the
  // directory does not fit, so that nothing goes to the root of the current drive.
  return config::WindowsDir();
}

void TForm1::Button1Click(TComponent*) {
  Label2->SetCaption(text::kProcessing);
  Application->ProcessMessages();
  WindowsDir = GetWindowsDir();
  InstallDir = manifest::FolderPart(Application->ExeName());
  MediaDir = manifest::FolderPart(WindowsDir) + manifest::kMediaFolder;
  // Raises EInOutError, which ends the click in the application's error box.
  if (!DirectoryExists(MediaDir)) MkDir(MediaDir);
  WindowsDir += "\\";
  ManifestPath = InstallDir + manifest::kFileName;
  if (FileExists(ManifestPath))
    InstallScreensaver();
  else
    ReportMissingFile();
}

void TForm1::InstallScreensaver() {
  ucomplete::TFrmcomplete* report = Report();
  report->ListBox1->ClearItems();
  TIniFile source(ManifestPath);
  const std::string scrin = source.ReadString(manifest::kOptions, manifest::kScrin, "");
  const std::string iniin = source.ReadString(manifest::kOptions, manifest::kIniin, "");
  ProgramSource = InstallDir + scrin;
  ProgramTarget = WindowsDir + scrin;
  ConfigTarget = WindowsDir + iniin;

  // The copying passes: pictures, then sounds, each up to its first "Null".
  for (const char* section : {config::kPictures, config::kSounds}) {
    for (int slot = 1; slot <= config::kSlotCount; ++slot) {
      const std::string value =
          manifest::TrimListValue(source.ReadString(section, config::SlotKey(slot), ""));
      if (value == config::kEmptySlot) break;
      // A name or a file the installation may not take counts as one it lacks.
      if (!IsInstallationFile(InstallDir, value)) {
        ReportMissingFile();
        return;
      }
      const std::string target = MediaDir + value;
      if (!FileExists(target)) CopyInstallFile(InstallDir + value, target);
    }
  }

  if (!IsInstallationFile(InstallDir, scrin) || !manifest::IsUsableName(iniin)) {
    ReportMissingFile();
    return;
  }
  // Only an installed program is left alone: a configuration without its program (a copy
  // that failed before) gets the program now.
  std::optional<std::string> programFailure;
  if (FileExists(ProgramTarget))
    MessageDlg(text::AlreadyExists(ProgramTarget, ConfigTarget), mtInformation, {mbOK}, 0);
  else
    programFailure = CopyInstallFile(ProgramSource, ProgramTarget);

  // Every slot of both lists, and the options: one replace of the file. Only what the copying
  // pass reached is named: an entry after the first "Null", and an empty one, is written as
  // "Null", so that the display never looks for a file that was not installed. A failed write
  // raises EIniFileException, which ends the click in the application's error box.
  TMemIniFile target(ConfigTarget);
  // A manifest that names the program as its configuration would have the keys written into
  // the program just installed: that file is not a configuration to write.
  if (SameFileName(scrin, iniin)) throw EIniFileException("Unable to write to " + ConfigTarget);
  for (const char* section : {config::kPictures, config::kSounds}) {
    bool listEnded = false;
    for (int slot = 1; slot <= config::kSlotCount; ++slot) {
      const std::string key = config::SlotKey(slot);
      const std::string value = manifest::TrimListValue(source.ReadString(section, key, ""));
      if (value == config::kEmptySlot) listEnded = true;
      target.WriteString(
          section, key,
          listEnded || value.empty() ? std::string(config::kEmptySlot) : MediaDir + value);
    }
  }
  for (const FixedOption& option : FixedOptions()) {
    if (const bool* on = std::get_if<bool>(&option.value))
      target.WriteBool(config::kOptions, option.key, *on);
    else if (const int* number = std::get_if<int>(&option.value))
      target.WriteInteger(config::kOptions, option.key, *number);
    else
      target.WriteString(config::kOptions, option.key, std::get<const char*>(option.value));
  }
  target.UpdateFile();

  report->ListBox1->AddItem(ConfigTarget);
  ScreensaverName = manifest::BeforeFirstDot(manifest::FilePart(ProgramSource));
  report->Label1->SetCaption(programFailure ? text::Incomplete(ScreensaverName, *programFailure)
                                            : text::Success(ScreensaverName));
  report->Label2->SetCaption(text::NameLine(ScreensaverName));
  report->ShowModal();
}

std::optional<std::string> TForm1::CopyInstallFile(const std::string& source,
                                                   const std::string& target) {
  try {
    platform::forms::CopyFileToNew(source, target);
  } catch (const EStreamError& e) {
    // The person learns which file is not there and why; the installation goes on.
    MessageDlg(text::CopyFailed(target, e.what()), mtInformation, {mbOK}, 0);
    return e.what();
  }
  Report()->ListBox1->AddItem(target);
  Label2->SetCaption(text::kPatient);
  Application->ProcessMessages();
  return std::nullopt;
}

void TForm1::ReportMissingFile() {
  MessageDlg(text::kMissingFile, mtInformation, {mbOK}, 0);
  Label2->SetCaption("");
  Application->ProcessMessages();
}

}  // namespace ufirst
