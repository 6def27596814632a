#include "platform/system/libraries.h"

#include "platform/backend/backend.h"
#include "platform/base/strings.h"
#include "platform/base/trace.h"
#include "platform/forms/application.h"
#include "platform/forms/dialogs.h"
#include "platform/machine/machine.h"
#include "platform/storage/registry_file.h"
#include "platform/system/password_hash.h"

namespace platform::system {

namespace {

constexpr char kDesktopKey[] = "HKEY_CURRENT_USER\\Control Panel\\desktop";
constexpr char kUsePassword[] = "ScreenSaveUsePassword";
// Where the password's salted hash lives; the password itself is never stored.
constexpr char kPasswordHash[] = "ScreenSavePasswordHash";

constexpr DWORD kErrorCancelled = 1223;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorCannotSave = 1009;

DWORD PwdChangePasswordA(LPCSTR provider, HWND owner, DWORD reserved1, DWORD reserved2) {
  auto& machine = Machine::Get();
  std::string name = provider ? provider : "";
  DWORD result = 0;
  if (!AsciiIEquals(name, "SCRSAVE")) {
    result = kErrorInvalidParameter;  // only the screensaver's password is kept here
  } else if (auto password = machine.GetBackend().AskNewPassword(); !password) {
    result = kErrorCancelled;
  } else {
    std::optional<std::string> hash;
    if (!password->Empty()) hash = HashPassword(password->View());
    bool ok = (password->Empty() || hash) && machine.Registry().Write([&](registry::Document& doc) {
      if (hash) {
        doc.SetValue(kDesktopKey, kPasswordHash, registry::Value::OfString(*hash));
        doc.SetValue(kDesktopKey, kUsePassword, registry::Value::OfDword(1));
      } else {
        doc.DeleteValue(kDesktopKey, kPasswordHash);
        doc.SetValue(kDesktopKey, kUsePassword, registry::Value::OfDword(0));
      }
    });
    if (!ok) {
      result = kErrorCannotSave;
      MessageBoxRequest box;
      box.kind = "error";
      box.title = "Change Password";
      box.text = "The new password could not be saved. The old password is still in effect.";
      box.buttons = {"OK"};
      ShowMessageBoxTraced(box);
    }
  }
  machine.GetTrace().Record("call", [&](JsonWriter& w) {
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
  auto& machine = Machine::Get();
  bool right = false;
  // The dialog has the keyboard: what is waiting (the release of the key that opened it, a
  // timer tick) is dispatched by the dialog's own loop, past the application's hook.
  Application->DispatchWaitingWithoutHook();
  if (auto password = machine.GetBackend().AskPassword()) {
    auto doc = machine.Registry().Read();
    auto stored = doc ? doc->GetValue(kDesktopKey, kPasswordHash) : std::nullopt;
    if (!stored || stored->type != registry::Value::Type::String || stored->text.empty())
      right = password->Empty();  // no password kept: an empty one is right
    else
      right = VerifyPassword(password->View(), stored->text);
  }
  machine.GetTrace().Record("call", [&](JsonWriter& w) {
    w.Field("fn", "VerifyScreenSavePwd");
    w.Key("args").BeginArray().Int(std::int64_t(owner)).EndArray();
    w.Field("result", right);
  });
  return right ? TRUE : FALSE;
}

}  // namespace

std::optional<std::string> BuiltInLibraryFor(const std::string& fileName) {
  if (AsciiIEquals(fileName, "MPR.DLL")) return std::string("MPR.DLL");
  if (AsciiIEquals(fileName, "PASSWORD.CPL")) return std::string("PASSWORD.CPL");
  return std::nullopt;
}

FARPROC BuiltInExport(const std::string& library, const std::string& procName) {
  // Exported names are matched exactly, as the system does.
  if (library == "MPR.DLL" && procName == "PwdChangePasswordA")
    return reinterpret_cast<FARPROC>(&PwdChangePasswordA);
  if (library == "PASSWORD.CPL" && procName == "VerifyScreenSavePwd")
    return reinterpret_cast<FARPROC>(&VerifyScreenSavePwd);
  return nullptr;
}

}  // namespace platform::system
