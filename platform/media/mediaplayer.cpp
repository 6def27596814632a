/*
 * Drives one sound device per open file and turns its end-of-play callback into a notification on
 * the message loop. Open resolves the Windows path and keeps the device only if it accepts the
 * file, so a non-null device_ means a file is open. Play hands the device a callback that posts
 * MM_MCINOTIFY to the player's handle, and WndProc later stores the result and calls OnNotify.
 */
#include "platform/media/mediaplayer.h"

#include "platform/base/trace.h"
#include "platform/forms/forms.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"

TMediaPlayer::TMediaPlayer(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {
  handle_ = Application->AllocateHandle(this);
}

TMediaPlayer::~TMediaPlayer() {
  // The device goes before the handle, because its end callback posts to that handle.
  if (device_) {
    device_->Close();
    device_.reset();
  }
  Application->ReleaseHandle(handle_);
}

void TMediaPlayer::Record(const char* op, bool ok) {
  platform::CurrentRun().GetTrace().Record("media", [&](platform::JsonWriter& w) {
    w.Field("op", op);
    // The open file wins over FileName, which the program may have changed since Open.
    w.Field("file", openFile_.empty() ? FileName : openFile_);
    w.Field("ok", ok);
  });
}

void TMediaPlayer::Open() {
  // Closing comes before openFile_ is overwritten, so the close is traced under the old file's
  // name.
  if (device_) Close();
  openFile_ = FileName;
  std::string why = "file not found";
  auto& run = platform::CurrentRun();
  auto linuxPath = run.GetMachine().ToLinuxPath(FileName);
  auto device = run.Sound().CreateSoundDevice();
  // A path on no drive stops the chain before the device is asked, leaving the reason at "file not
  // found".
  bool ok = linuxPath && device && device->Open(*linuxPath, &why);
  Record("open", ok);
  if (!ok) {
    openFile_.clear();
    throw EMCIDeviceError("Cannot open " + FileName + ": " + why);
  }
  device_ = std::move(device);
}

void TMediaPlayer::Play() {
  if (!device_) {
    Record("play", false);
    return;
  }
  unsigned serial = ++playSerial_;
  HWND target = handle_;
  // The callback captures copies of the serial and handle, not the player itself.
  bool ok = device_->Play([serial, target](bool completed) {
    Application->PostMessage(target, MM_MCINOTIFY,
                             completed ? MCI_NOTIFY_SUCCESSFUL : MCI_NOTIFY_ABORTED,
                             LPARAM(serial));
  });
  Record("play", ok);
}

void TMediaPlayer::Stop() {
  if (!device_) return;
  device_->Stop();
  Record("stop", true);
}

void TMediaPlayer::Close() {
  if (!device_) return;
  device_->Close();
  Record("close", true);
  device_.reset();
  openFile_.clear();
}

TMPModes TMediaPlayer::Mode() const {
  if (!device_) return mpNotReady;
  switch (device_->Mode()) {
    case platform::media::DeviceMode::NotReady:
      return mpNotReady;
    case platform::media::DeviceMode::Stopped:
      return mpStopped;
    case platform::media::DeviceMode::Playing:
      return mpPlaying;
    case platform::media::DeviceMode::Open:
      return mpOpen;
  }
  return mpNotReady;
}

void TMediaPlayer::WndProc(MSG& msg) {
  if (msg.message != MM_MCINOTIFY) return;
  switch (msg.wParam) {
    case MCI_NOTIFY_SUCCESSFUL:
      notifyValue_ = nvSuccessful;
      break;
    case MCI_NOTIFY_SUPERSEDED:
      notifyValue_ = nvSuperseded;
      break;
    case MCI_NOTIFY_ABORTED:
      notifyValue_ = nvAborted;
      break;
    default:
      notifyValue_ = nvFailure;
      break;
  }
  Record("notify", true);
  // Called after notifyValue_ is set, so the handler can read the new result through NotifyValue.
  if (OnNotify) OnNotify(this);
}
