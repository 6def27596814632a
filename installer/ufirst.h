// TForm1 of vistasetup: the agreement window with the help text (which it can print), and the
// installation that its "I AGREE" button runs (ufirst_installation.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

namespace ucomplete {
class TFrmcomplete;
}

// ufirst, TForm1 and the names of its controls and handlers are kept from the design.
namespace ufirst {

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner);

  TButton* Button1;
  TButton* Button2;
  TMemo* Memo1;
  TLabel* Label1;
  TBitBtn* BitBtn1;
  TBitBtn* BitBtn2;
  TLabel* Label2;
  TImage* Image1;

  void Button1Click(TComponent* sender);
  void Button2Click(TComponent* sender);
  void BitBtn1Click(TComponent* sender);
  void BitBtn2Click(TComponent* sender);

  // The installation.
  static std::string GetWindowsDir();
  void InstallScreensaver();
  // The system's reason when the file could not be copied (the person has been told); nothing
  // when it was.
  std::optional<std::string> CopyInstallFile(const std::string& source, const std::string& target);
  void ReportMissingFile();

  // Worked out afresh at every "I AGREE" (folders end in a backslash).
  std::string WindowsDir;
  std::string InstallDir;
  std::string MediaDir;
  std::string ManifestPath;
  std::string ProgramSource;
  std::string ProgramTarget;
  std::string ConfigTarget;
  std::string ScreensaverName;

 private:
  // The report window, created hidden at program start.
  ucomplete::TFrmcomplete* Report() const;
};

// The texts of the agreement window and of the installation.
namespace text {
inline constexpr char kCaption[] = "Installation and Help FAQ";
inline constexpr char kInstruction[] =
    "Once you have fully read the information above, click \"I Agree\" to install the "
    "screensaver.  You may want to click the \"Print\" button below to print the Help FAQ for "
    "your convenience.";
inline constexpr char kProcessing[] = "Processing.....";
inline constexpr char kPatient[] = "Processing.....Please be patient";
inline constexpr char kMissingFile[] =
    "A file is missing from the installation. This installation needs all files to be present "
    "and cannot continue without all the necessary files.  Please make sure you unzipped all the "
    "files into the same folder, then run again. If the problem continues, please contact "
    "whomever sent you this zipped installation.";
std::string AlreadyExists(const std::string& programTarget, const std::string& configTarget);
std::string Success(const std::string& screensaverName);
// The report's first line when the program could not be copied, with the system's reason.
std::string Incomplete(const std::string& screensaverName, const std::string& reason);
std::string NameLine(const std::string& screensaverName);
// A file that could not be copied: which one and why.
std::string CopyFailed(const std::string& target, const std::string& reason);
// The 50 lines of the help text.
const std::vector<std::string>& Faq();
}  // namespace text

}  // namespace ufirst
