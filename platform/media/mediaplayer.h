// TMediaPlayer: the form library's media player component over the device interface. The
// end-of-play notification comes through the message loop as MM_MCINOTIFY.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/forms/controls.h"
#include "platform/media/device.h"

class EMCIDeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TMPDeviceTypes { dtAutoSelect, dtWaveAudio, dtSequencer };
enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

class TMediaPlayer : public TControl, public TMessageTarget {
 public:
  TMediaPlayer(TComponent* owner, std::string name);
  ~TMediaPlayer() override;

  std::string FileName;  // Windows path
  TMPDeviceTypes DeviceType = dtAutoSelect;
  bool AutoRewind = true;
  TNotifyEvent OnNotify;
  TMPNotifyValues NotifyValue() const { return notifyValue_; }

  // Closes any open device, then opens one for FileName. Throws EMCIDeviceError.
  void Open();
  // Plays from the start and asks for a notification when it ends. A refused request is not
  // raised: the player stays stopped.
  void Play();
  void Stop();
  void Close();
  TMPModes Mode() const;

  const char* Kind() const override { return "TMediaPlayer"; }
  void WndProc(MSG& msg) override;

 private:
  void Record(const char* op, bool ok);
  HWND handle_ = 0;
  std::unique_ptr<platform::media::SoundDevice> device_;
  std::string openFile_;
  unsigned playSerial_ = 0;
  TMPNotifyValues notifyValue_ = nvSuccessful;
};
