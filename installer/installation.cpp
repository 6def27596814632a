// The installation that "I AGREE" runs: the folders, the manifest, the copies, the
// configuration file and the report.
#include <cstring>

#include "common/config.h"
#include "installer/manifest.h"
#include "installer/ucomplete.h"
#include "installer/ufirst.h"
#include "platform/forms/application.h"
#include "platform/forms/dialogs.h"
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

// Found by a directory search and not a folder: a folder never counts as a file.
bool FileExists(const std::string& path) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::string TForm1::GetWindowsDir() {
  char buffer[200] = {};
  UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
  if (length == 0) return "c:\\windows";
  // A directory too long for the buffer leaves it as it was: empty.
  return std::string(buffer, strnlen(buffer, sizeof buffer));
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
      // A name that would leave its folder counts as a file the installation lacks.
      if (!manifest::StaysInFolder(value) || !FileExists(InstallDir + value)) {
        ReportMissingFile();
        return;
      }
      const std::string target = MediaDir + value;
      if (!FileExists(target)) CopyInstallFile(InstallDir + value, target);
    }
  }

  if (!manifest::StaysInFolder(scrin) || !manifest::StaysInFolder(iniin) ||
      !FileExists(ProgramSource)) {
    ReportMissingFile();
    return;
  }
  if (FileExists(ProgramTarget) || FileExists(ConfigTarget))
    MessageDlg(text::AlreadyExists(ProgramTarget, ConfigTarget), mtInformation, {mbOK}, 0);
  else
    CopyInstallFile(ProgramSource, ProgramTarget);

  // Every slot of both lists, whatever an earlier one held, and the options: one replace of the
  // file. A failed write raises EIniFileException, which ends the click in the application's
  // error box.
  TMemIniFile target(ConfigTarget);
  for (const char* section : {config::kPictures, config::kSounds}) {
    for (int slot = 1; slot <= config::kSlotCount; ++slot) {
      const std::string key = config::SlotKey(slot);
      const std::string value = manifest::TrimListValue(source.ReadString(section, key, ""));
      target.WriteString(
          section, key,
          value == config::kEmptySlot ? std::string(config::kEmptySlot) : MediaDir + value);
    }
  }
  target.WriteBool(config::kOptions, config::kSound, true);
  target.WriteBool(config::kOptions, config::kSeq, false);
  target.WriteBool(config::kOptions, config::kStatus, false);
  target.WriteBool(config::kOptions, config::kRepeat, false);
  target.WriteBool(config::kOptions, config::kChange, true);
  target.WriteBool(config::kOptions, config::kEventTime, true);
  target.WriteInteger(config::kOptions, config::kColor, 4);
  target.WriteInteger(config::kOptions, config::kSize, 155);
  target.WriteInteger(config::kOptions, config::kAbendKey, 215);
  target.WriteInteger(config::kOptions, config::kTime, 2);
  target.WriteInteger(config::kOptions, config::kColorcodes, 23);
  target.WriteString(config::kOptions, config::kNamea, "Windows");
  target.WriteInteger(config::kOptions, config::kPicdis, 2);
  target.WriteInteger(config::kOptions, config::kHeight, 25);
  target.WriteInteger(config::kOptions, config::kWidth, 25);
  target.UpdateFile();

  report->ListBox1->AddItem(ConfigTarget);
  ScreensaverName = manifest::BeforeFirstDot(manifest::FilePart(ProgramSource));
  report->Label1->SetCaption(text::Success(ScreensaverName));
  report->Label2->SetCaption(text::NameLine(ScreensaverName));
  report->ShowModal();
}

void TForm1::CopyInstallFile(const std::string& source, const std::string& target) {
  try {
    platform::CopyFileToNew(source, target);
  } catch (const EStreamError& e) {
    // The person learns which file is not there and why; the installation goes on.
    MessageDlg(text::CopyFailed(target, e.what()), mtInformation, {mbOK}, 0);
    return;
  }
  Report()->ListBox1->AddItem(target);
  Label2->SetCaption(text::kPatient);
  Application->ProcessMessages();
}

void TForm1::ReportMissingFile() {
  MessageDlg(text::kMissingFile, mtInformation, {mbOK}, 0);
  Label2->SetCaption("");
  Application->ProcessMessages();
}

}  // namespace ufirst
