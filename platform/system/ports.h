// What the system libraries need from the desktop (a back end): the system's password dialogs.
#pragma once

#include <optional>

#include "platform/base/secret.h"

namespace platform::system {

class PasswordDialogs {
 public:
  virtual ~PasswordDialogs() = default;
  // The screensaver password dialog: nullopt when cancelled.
  virtual std::optional<SecretString> AskPassword() = 0;
  // The password-change dialog (the new password typed twice alike): nullopt when cancelled.
  virtual std::optional<SecretString> AskNewPassword() = 0;
};

}  // namespace platform::system
