// What the system libraries need from the desktop (a back end): the system's password dialogs.
#pragma once

#include <optional>

#include "platform/base/secret.h"

namespace platform::system {

// What the password-change dialog was given.
struct PasswordChange {
  SecretString oldPassword;  // empty unless the dialog asked for it
  SecretString newPassword;  // typed twice alike
};

class PasswordDialogs {
 public:
  virtual ~PasswordDialogs() = default;
  // The screensaver password dialog: nullopt when cancelled.
  virtual std::optional<SecretString> AskPassword() = 0;
  // The password-change dialog: the new password typed twice alike and, when `askOld` (a
  // password is set), first the old one, in a field of its own. The dialog only collects the
  // texts; the system checks the old password. nullopt when cancelled.
  virtual std::optional<PasswordChange> AskNewPassword(bool askOld) = 0;
};

}  // namespace platform::system
