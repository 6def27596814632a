// The device interface under TMediaPlayer, in the manner of the media control interface: one
// device per open file, chosen by the file's kind.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::media {

enum class DeviceMode { NotReady, Stopped, Playing, Open };

class SoundDevice {
 public:
  // Called on the program's own thread, from the message loop, when a play ends. `completed`
  // is false when it was stopped or superseded.
  using EndHandler = std::function<void(bool completed)>;

  virtual ~SoundDevice() = default;
  // Opens `linuxPath`, of the kind its extension names. False (with a reason) when the file is
  // missing, unreadable, not of that kind, or no device can play it.
  virtual bool Open(const std::string& linuxPath, std::string* why) = 0;
  // Plays from the start; `onEnd` is called once when the play ends however it ends.
  virtual bool Play(EndHandler onEnd) = 0;
  virtual void Stop() = 0;
  virtual void Close() = 0;
  virtual DeviceMode Mode() const = 0;
};

// What the media player needs from the desktop (a back end): a device for each file it opens.
class SoundDeviceFactory {
 public:
  virtual ~SoundDeviceFactory() = default;
  virtual std::unique_ptr<SoundDevice> CreateSoundDevice() = 0;
};

}  // namespace platform::media
