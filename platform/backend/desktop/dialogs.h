// The desktop's dialogs: the form library's message box (its modal loop goes through the
// application, hook included) and the system's password dialogs (their own loop dispatches
// without the hook, so the slideshow goes on behind them).
#pragma once

#include <optional>

#include "platform/base/secret.h"
#include "platform/forms/ports.h"
#include "platform/system/ports.h"

namespace platform::desktop {

class DesktopBackend;

// The index of the pressed button; the close box and Escape give the Cancel button's, else the
// last one's.
int RunMessageBox(DesktopBackend& backend, const forms::MessageBoxRequest& request);
std::optional<SecretString> RunPasswordDialog(DesktopBackend& backend);
// The password change: new and confirm; with `askOld`, the old password above them.
std::optional<system::PasswordChange> RunNewPasswordDialog(DesktopBackend& backend, bool askOld);
// The toolkit's own file chooser (the same on every machine), offering the choices of a form
// library filter: the chosen Linux file, nullopt when cancelled. A system dialog: its loop
// dispatches without the hook.
std::optional<std::string> RunFileChooser(DesktopBackend& backend, const std::string& title,
                                          const std::string& filter);
// A form library filter as the chooser's: "description (pattern)" entries separated by tabs
// ("Pictures (*.jpg;*.bmp)|*.jpg;*.bmp" -> "Pictures ({*.jpg,*.bmp})").
std::string ChooserFilter(const std::string& filter);

// The dialogs' texts.
namespace dialog_text {
inline constexpr char kPasswordTitle[] = "Screensaver password";
inline constexpr char kPasswordPrompt[] = "Type your screensaver password:";
inline constexpr char kNewPasswordTitle[] = "Change Password";
inline constexpr char kOldPasswordPrompt[] = "Old password:";
inline constexpr char kNewPasswordPrompt[] = "New password:";
inline constexpr char kConfirmPrompt[] = "Confirm new password:";
inline constexpr char kMismatch[] = "The passwords do not match.";
inline constexpr char kKeyboardElsewhere[] =
    "Another program holds the keyboard: type once it lets go.";
inline constexpr char kOpenTitle[] = "Open";
}  // namespace dialog_text

}  // namespace platform::desktop
