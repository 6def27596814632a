// Sound playback: the first listed sound at start-up, then, each time a sound has finished,
// one chosen at random, started on the next slideshow tick.
#include <exception>

#include "display/form1.h"
#include "platform/system/random.h"

void TForm1::StartSound() {
  try {
    MediaPlayer1->FileName = State.CurrentSound;
    MediaPlayer1->DeviceType = dtAutoSelect;
    MediaPlayer1->Open();
    MediaPlayer1->Play();
  } catch (const std::exception&) {
    // A sound that cannot be played switches sound off for the rest of the run, silently.
    State.SoundOn = false;
  }
}

void TForm1::RestartSoundIfStopped() {
  if (State.SoundOn && MediaPlayer1->Mode() == mpStopped) StartSound();
}

void TForm1::ChooseNextSound() {
  if (!State.SoundOn || State.SoundCount <= 0) return;
  platform::system::Randomize();
  State.SoundPosition = platform::system::Random(State.SoundCount) + 1;
  State.CurrentSound = State.Sound(State.SoundPosition);
}

void TForm1::MediaPlayer1Notify(TComponent*) {
  MediaPlayer1->Stop();
}
