// What a sound file is and how long it plays. The media devices pick a device by the file's
// extension and refuse to open a file whose content is not of that kind; the headless device
// plays a file for the length found here, in virtual time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::media {

enum class SoundKind { Wave, Midi };

// The kind a file's name asks for: the extension after the last '.' of the last path element
// ('/' and '\' both separate), compared without case. "wav" is wave audio; "mid", "midi" and
// "rmi" are MIDI sequences; anything else (no extension included) is nullopt.
std::optional<SoundKind> SoundKindForExtension(std::string_view fileName);

struct SoundInfo {
  SoundKind kind = SoundKind::Wave;
  std::int64_t lengthMs = 0;  // rounded up to whole milliseconds, at most kMaxSoundLengthMs
};

// Longer sounds are reported as this long; nobody waits a day for a tick.
inline constexpr std::int64_t kMaxSoundLengthMs = std::int64_t(24) * 60 * 60 * 1000;

// The most events (channel messages and system exclusives, all tracks together) a MIDI file
// may have due at one instant, and within any one second of music. A chord on every channel
// with its controllers is a few hundred at once; a dense file with controller sweeps a few
// thousand a second. Beyond these a synthesiser cannot keep up (a hundred thousand notes at
// one instant take FluidSynth seconds), and the file is refused like any unplayable sound.
inline constexpr std::uint32_t kMaxMidiEventsAtOnce = 1000;
inline constexpr std::uint32_t kMaxMidiEventsPerSecond = 20000;

// Files larger than this are refused by ProbeSoundFile.
inline constexpr std::size_t kMaxSoundFileBytes = std::size_t(64) << 20;

// Checks that `bytes` hold a playable sound of the `expected` kind and measures it.
//  - Wave: a RIFF/WAVE file with a "fmt " chunk (PCM, IEEE float, extensible, A-law, mu-law,
//    MS ADPCM or IMA ADPCM) and a "data" chunk; a data chunk cut short by the end of the file
//    plays what is there. Length = data bytes / average bytes per second (compressed formats
//    with a "fact" chunk: sample frames / sample rate).
//  - MIDI: a standard MIDI file (format 0, 1 or 2), bare or wrapped in RIFF/RMID. Length = the
//    end of the last track to finish (format 2: the tracks one after another), through the
//    tempo map; a track cut short or damaged ends at its last whole event. Refused when its
//    events could not be played as they come due (kMaxMidiEventsAtOnce,
//    kMaxMidiEventsPerSecond), whatever the file's size.
// On refusal returns nullopt and, when `why` is given, a short reason in English.
std::optional<SoundInfo> ProbeSound(std::string_view bytes, SoundKind expected,
                                    std::string* why = nullptr);

// ProbeSound on a Linux file; refuses files that cannot be read or exceed kMaxSoundFileBytes.
std::optional<SoundInfo> ProbeSoundFile(const std::string& linuxPath, SoundKind expected,
                                        std::string* why = nullptr);

// What every sound device checks before it opens a file. A wave or MIDI file (by its name)
// must hold what its name says and is measured; a file of another kind is taken only by a
// device that decodes `otherKinds`, and must then at least be a readable regular file (its
// length unknown, -1). nullopt with a short reason otherwise.
struct CheckedSound {
  std::optional<SoundKind> kind;
  std::int64_t lengthMs = -1;
};
std::optional<CheckedSound> CheckSoundFile(const std::string& linuxPath, bool otherKinds,
                                           std::string* why = nullptr);

}  // namespace platform::media
