// MIDI on the desktop, rendered outside the audio callback. FluidSynth does all the work an
// instant of a sequence asks for before it returns a single frame, and some files ask for
// seconds or minutes of it at one instant; inside SDL's audio callback that work would hold the
// audio lock, and with it every stop, for as long. So each play renders on a thread of its own
// into a ring of frames a little ahead of the device, and the audio callback only copies from
// the ring (silence where the synthesiser has fallen behind). A stop unhooks the stream and
// leaves: the thread sees the stop once its current render returns, and ends by itself.
#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// FluidSynth's own types (fluidsynth.h), left opaque here.
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_player_t fluid_player_t;

namespace platform::shared {

// A General MIDI synthesiser with its soundfont loaded, at one sample rate. Used by one thread
// at a time.
class MidiSynth {
 public:
  // Nullptr (with the reason) when FluidSynth cannot start or the font does not load.
  static std::unique_ptr<MidiSynth> Load(const std::string& font, int rate, std::string* why);
  ~MidiSynth();
  MidiSynth(const MidiSynth&) = delete;
  MidiSynth& operator=(const MidiSynth&) = delete;

  const std::string& Font() const { return font_; }
  int Rate() const { return rate_; }

  // Starts `file` (a MIDI file) from its beginning; false when FluidSynth refuses it.
  bool Start(std::string_view file);
  // Renders `frames` interleaved stereo 16-bit frames into `out`.
  void Render(std::int16_t* out, int frames);
  // Whether the started file's player has played all of it (its voices may still sound).
  bool PlayerDone() const;
  // Drops the player and silences every voice: ready to start another file.
  void Reset();

 private:
  MidiSynth() = default;
  std::string font_;
  int rate_ = 0;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
};

// Synthesisers whose plays have ended, kept for the next play: a soundfont takes tens of
// milliseconds to load. Any thread may give one back.
class MidiSynths {
 public:
  MidiSynths();
  // One with `font` at `rate`: a kept one, else a new one (nullptr with the reason).
  std::unique_ptr<MidiSynth> Take(const std::string& font, int rate, std::string* why);
  void Give(std::unique_ptr<MidiSynth> synth);

 private:
  std::mutex mutex_;
  std::unique_ptr<MidiSynth> kept_;
};

// One MIDI play: its synthesiser (the file started on it) renders on a thread of its own; the
// audio callback takes the frames with Fill.
class MidiStream {
 public:
  // What the stream tells, from the audio thread: the sequence's last event has been heard
  // (its length reached, or its player done where the length is unknown), and later the
  // released notes' fade has ended. `serial` names the play.
  enum class Event { SequenceEnded, FadedOut };
  using Notify = void (*)(Event event, std::uint32_t serial);

  struct Setup {
    std::int64_t lengthFrames = -1;  // the sequence's length; -1: until its player is done
    std::int64_t releaseFrames = 0;  // the fade of the released notes after it
    int channels = 2;                // the device's: the stereo rendering is mapped onto them
    std::uint32_t serial = 0;
    Notify notify = nullptr;
  };

  // Starts the rendering thread; nullptr when no thread can be started (the synthesiser then
  // goes back to `synths`). When the stream has stopped, its thread gives the synthesiser back.
  static std::shared_ptr<MidiStream> Start(std::unique_ptr<MidiSynth> synth,
                                           std::shared_ptr<MidiSynths> synths, const Setup& setup);
  ~MidiStream();
  MidiStream(const MidiStream&) = delete;
  MidiStream& operator=(const MidiStream&) = delete;

  // On the audio thread: writes up to `bytes` of 16-bit samples into `stream` (which holds
  // silence), never waiting for the renderer.
  void Fill(Uint8* stream, int bytes);
  // From any thread, at once: no more frames are taken, and the renderer ends after the
  // render it is in.
  void Stop();

  std::uint32_t Serial() const { return setup_.serial; }
  // Whether it still sounds: stopped, or faded out, it does not.
  bool Sounding() const { return !stopped_.load() && !fadedOut_.load(); }
  // Frames the audio callback has taken so far.
  std::int64_t Delivered() const { return read_.load(); }

 private:
  MidiStream(std::unique_ptr<MidiSynth> synth, std::shared_ptr<MidiSynths> synths,
             const Setup& setup);
  static void RenderLoop(std::shared_ptr<MidiStream> self);

  static constexpr std::int64_t kBlockFrames = 512;
  static constexpr std::int64_t kRingFrames = 16 * kBlockFrames;  // 186 ms at 44.1 kHz

  std::unique_ptr<MidiSynth> synth_;  // the renderer's alone while it runs
  std::shared_ptr<MidiSynths> synths_;
  const Setup setup_;
  std::vector<std::int16_t> ring_;  // kRingFrames stereo frames

  // Shared between the renderer, the audio thread and whoever stops.
  std::atomic<std::int64_t> written_{0};  // frames rendered into the ring
  std::atomic<std::int64_t> read_{0};     // frames taken from it
  std::atomic<std::int64_t> endFrame_;    // where the sequence ends; INT64_MAX until known
  std::atomic<std::uint32_t> pokes_{0};   // changes whenever the renderer should look again
  std::atomic<bool> stopped_{false};
  std::atomic<bool> fadedOut_{false};
  bool endTold_ = false;  // the audio thread's own
};

}  // namespace platform::shared
