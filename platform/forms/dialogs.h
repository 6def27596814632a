// Message boxes of the platform's four kinds with their standard titles and buttons.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/forms/ports.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};
using TMsgDlgButtons = std::vector<TMsgDlgBtn>;

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrAll = 8;
inline constexpr int mrNoToAll = 9;
inline constexpr int mrYesToAll = 10;

// Shows a message box and waits for its answer; returns the modal result of the pressed
// button.
int MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
               int helpContext);

namespace platform::forms {
// Shows the box through the back end and writes its "message" record; returns the index of
// the pressed button.
int ShowMessageBoxTraced(const forms::MessageBoxRequest& request);
}  // namespace platform::forms
