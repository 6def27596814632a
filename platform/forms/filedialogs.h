// The form library's file choosers. Execute shows the back end's chooser and writes a
// "filechooser" record; the chosen file is a Windows path in the programs' code page. A file
// whose name that code page cannot hold is refused with an information box
// (UnusableNameText), as if nothing had been chosen.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/classes.h"

// One choice of a chooser's filter: "jpeg (*.jpg)" with the patterns {"*.jpg"}.
struct TFileFilterChoice {
  std::string description;
  std::vector<std::string> patterns;
};

// Reads a filter of the form library: description and pattern list alternating, separated by
// "|"; a pattern list separates its patterns by ";". A description without patterns is
// dropped; blanks around patterns are ignored.
std::vector<TFileFilterChoice> ParseFileFilter(const std::string& filter);

// The refusal's text, the path shown with "?" for what the code page cannot hold.
std::string UnusableNameText(const std::string& shownPath);

class TOpenDialog : public TComponent {
 public:
  TOpenDialog(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) {}
  std::string Filter;
  int FilterIndex = 1;
  // The chosen file; kept as it was when the person cancels.
  std::string FileName;
  // Empty: the system's own title.
  std::string Title;

  // Shows the chooser and waits for the person: true, with FileName set, when a file was
  // chosen; false when cancelled or refused.
  bool Execute();

  const char* Kind() const override { return "TOpenDialog"; }
  bool Dump(platform::JsonWriter& w) const override;
};

// An open dialog that previews the highlighted picture (a back end may show the preview).
class TOpenPictureDialog : public TOpenDialog {
 public:
  TOpenPictureDialog(TComponent* owner, std::string name) : TOpenDialog(owner, std::move(name)) {}
  const char* Kind() const override { return "TOpenPictureDialog"; }
};
