#include "platform/system/libraries.h"

#include "platform/base/strings.h"
#include "platform/base/trace.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/forms.h"
#include "platform/machine/machine.h"
#include "platform/storage/registry_file.h"
#include "platform/system/password_hash.h"
#include "platform/system/ports.h"

namespace platform::system {

namespace {

constexpr char kDesktopKey[] = "HKEY_CURRENT_USER\\Control Panel\\desktop";
constexpr char kUsePassword[] = "ScreenSaveUsePassword";
// Where the password's salted hash lives; the password itself is never stored.
constexpr char kPasswordHash[] = "ScreenSavePasswordHash";

constexpr DWORD kErrorCancelled = 1223;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorInvalidPassword = 86;
constexpr DWORD kErrorCannotSave = 1009;

// The stored hash of the screensaver password; nullopt when none is kept (then no password is
// set, and an empty one is right).
std::optional<std::string> StoredHash(Machine& machine) {
  auto doc = machine.Registry().Read();
  auto stored = doc ? doc->GetValue(kDesktopKey, kPasswordHash) : std::nullopt;
  if (!stored || stored->type != storage::RegistryValue::Type::String || stored->text.empty())
    return std::nullopt;
  return stored->text;
}

void ShowChangeError(const char* text) {
  forms::MessageBoxRequest box;
  box.kind = "error";
  box.title = "Change Password";
  box.text = text;
  box.buttons = {"OK"};
  ShowMessageBoxTraced(box);
}

DWORD PwdChangePasswordA(LPCSTR provider, HWND owner, DWORD reserved1, DWORD reserved2) {
  ProgramRun& run = CurrentRun();
  Machine& machine = run.GetMachine();
  std::string name = provider ? provider : "";
  DWORD result = 0;
  const std::optional<std::string> stored =
      AsciiIEquals(name, "SCRSAVE") ? StoredHash(machine) : std::nullopt;
  if (!AsciiIEquals(name, "SCRSAVE")) {
    result = kErrorInvalidParameter;  // only the screensaver's password is kept here
  } else if (auto change = run.Passwords().AskNewPassword(stored.has_value()); !change) {
    result = kErrorCancelled;
  } else if (stored && !VerifyPassword(change->oldPassword.View(), *stored)) {
    // Only who knows the password may change it.
    result = kErrorInvalidPassword;
    ShowChangeError("The old password is not correct. The password has not been changed.");
  } else {
    const SecretString* password = &change->newPassword;
    std::optional<std::string> hash;
    if (!password->Empty()) hash = HashPassword(password->View());
    bool ok = (password->Empty() || hash) &&
              machine.Registry().Write([&](storage::RegistryDocument& doc) {
                if (hash) {
                  doc.SetValue(kDesktopKey, kPasswordHash, storage::RegistryValue::OfString(*hash));
                  doc.SetValue(kDesktopKey, kUsePassword, storage::RegistryValue::OfDword(1));
                } else {
                  doc.DeleteValue(kDesktopKey, kPasswordHash);
                  doc.SetValue(kDesktopKey, kUsePassword, storage::RegistryValue::OfDword(0));
                }
              });
    if (!ok) {
      result = kErrorCannotSave;
      ShowChangeError("The new password could not be saved. The old password is still in effect.");
    }
  }
  run.GetTrace().Record("call", [&](JsonWriter& w) {
    w.Field("fn", "PwdChangePasswordA");
    w.Key("args")
        .BeginArray()
        .String(name)
        .Int(std::int64_t(owner))
        .Int(reserved1)
        .Int(reserved2)
        .EndArray();
    w.Field("result", result);
  });
  return result;
}

BOOL VerifyScreenSavePwd(HWND owner) {
  ProgramRun& run = CurrentRun();
  Machine& machine = run.GetMachine();
  bool right = false;
  // The dialog has the keyboard: what is waiting (the release of the key that opened it, a
  // timer tick) is dispatched by the dialog's own loop, past the application's hook.
  Application->DispatchWaitingWithoutHook();
  if (auto password = run.Passwords().AskPassword()) {
    if (auto stored = StoredHash(machine))
      right = VerifyPassword(password->View(), *stored);
    else
      right = password->Empty();  // no password kept: an empty one is right
  }
  run.GetTrace().Record("call", [&](JsonWriter& w) {
    w.Field("fn", "VerifyScreenSavePwd");
    w.Key("args").BeginArray().Int(std::int64_t(owner)).EndArray();
    w.Field("result", right);
  });
  return right ? TRUE : FALSE;
}

}  // namespace

bool DisplayEndsOnPassword(Machine& machine) {
  if (machine.Facts().platformId == VER_PLATFORM_WIN32_NT) return false;
  auto doc = machine.Registry().Read();
  if (!doc) return false;
  // As the display reads it: a value that is there but holds no number means a password.
  const auto use = doc->GetValue(kDesktopKey, kUsePassword);
  if (!use) return false;
  if (use->type == storage::RegistryValue::Type::Dword && use->dword == 0) return false;
  return StoredHash(machine).has_value();
}

bool IsScreenSaverPassword(Machine& machine, std::string_view password) {
  const auto stored = StoredHash(machine);
  return stored && VerifyPassword(password, *stored);
}

void RegisterSystemLibraries(SystemState& state) {
  BuiltInLibrary mpr;
  mpr.fileName = "MPR.DLL";
  mpr.exports["PwdChangePasswordA"] = reinterpret_cast<FARPROC>(&PwdChangePasswordA);
  state.builtInLibraries.push_back(std::move(mpr));
  BuiltInLibrary password;
  password.fileName = "PASSWORD.CPL";
  password.exports["VerifyScreenSavePwd"] = reinterpret_cast<FARPROC>(&VerifyScreenSavePwd);
  state.builtInLibraries.push_back(std::move(password));
}

}  // namespace platform::system
