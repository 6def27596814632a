// Arbitrary bytes through the sound probe as both kinds: it must never crash, read out of
// bounds, hang or report a length outside [0, kMaxSoundLengthMs].
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/media/soundfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::media::SoundKind;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (SoundKind kind : {SoundKind::Wave, SoundKind::Midi}) {
    std::string why;
    const auto info = platform::media::ProbeSound(bytes, kind, &why);
    if (info) {
      if (info->kind != kind || info->lengthMs < 0 ||
          info->lengthMs > platform::media::kMaxSoundLengthMs)
        __builtin_trap();
    } else if (why.empty()) {
      __builtin_trap();  // every refusal says why
    }
  }
  (void)platform::media::SoundKindForExtension(bytes);
  return 0;
}
