// The slideshow: each tick of Timer1 advances the colour cycle, restarts the sound when it has
// ended and shows the next picture by the display mode.
#include <cmath>
#include <exception>

#include "display/form1.h"
#include "platform/forms/forms.h"
#include "platform/system/busy.h"
#include "platform/system/random.h"

namespace {

using options::ColorScheme;
using options::DisplayMode;

// The design's count of the busy pause before a picture is shown.
constexpr int kBusyPausePasses = 1000000;

// The nearest integer, a value exactly halfway going to the even neighbour.
int RoundHalfEven(double v) {
  return int(std::nearbyint(v));
}

struct Rgb {
  int r, g, b;
};

// The four colours of each scheme.
Rgb SchemeColor(ColorScheme scheme, int column) {
  static const Rgb grays[4] = {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}};
  static const Rgb darks[4] = {{0, 0, 128}, {0, 0, 0}, {128, 0, 128}, {128, 0, 0}};
  static const Rgb brights[4] = {{0, 128, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
  switch (scheme) {
    case ColorScheme::BlackGraySilverWhite:
      return grays[column];
    case ColorScheme::NavyBlackPurpleMaroon:
      return darks[column];
    case ColorScheme::GreenAquaFuchsiaYellow:
      return brights[column];
    case ColorScheme::BlackOnly:
      break;
  }
  return {0, 0, 0};
}

}  // namespace

void TForm1::Timer1Timer(TComponent*) {
  if (slideRunning_) {
    // A tick inside a running slide's message processing would run one call level deeper
    // each time, without bound, when every slide outlasts the interval. The running slide
    // ends where it has got to, as the design's nested tick leaves it, and this tick runs as
    // soon as that slide's tick has returned, over it.
    tickWaiting_ = true;
    State.SlideDone = true;
    return;
  }
  do {
    tickWaiting_ = false;
    RunTick();
  } while (tickWaiting_ && Timer1->Enabled());
  tickWaiting_ = false;
}

void TForm1::RunTick() {
  if (State.ColorTick > 20) State.ColorTick = 0;
  State.ColorTick++;
  if (State.FirstTick) {
    State.FirstTick = false;
    Timer1->SetInterval(unsigned(State.PictureInterval));
  }
  RestartSoundIfStopped();
  switch (State.DisplayMode) {
    case DisplayMode::Stretch:
      ShowStretch();
      break;
    case DisplayMode::DefaultSize:
      ShowCentred(false);
      break;
    case DisplayMode::PictureInPicture:
      ShowPictureInPicture();
      break;
    case DisplayMode::Tiled:
      ShowTiled();
      break;
    case DisplayMode::CustomSize:
      ShowCentred(true);
      break;
    case DisplayMode::Overlap:
      ShowOverlap();
      break;
    case DisplayMode::Slide:
      ShowSlide();
      break;
  }
}

void TForm1::ApplyBackgroundColor() {
  int tick = State.ColorTick;
  int column = tick <= 4 ? 0 : tick <= 9 ? 1 : tick <= 14 ? 2 : 3;
  Rgb c = SchemeColor(State.ColorScheme, column);
  SetColor(RGBColor(c.r, c.g, c.b));
}

void TForm1::CenterMainImage() {
  Image1->SetLeft(RoundHalfEven(Application->ScreenWidth() * 0.5 - Image1->Width() * 0.5));
  Image1->SetTop(RoundHalfEven(Application->ScreenHeight() * 0.5 - Image1->Height() * 0.5));
}

void TForm1::TakeOverPicture(TImage* target) {
  target->AssignPicture(Image5->Picture());
  Image5->ClearPicture();
}

void TForm1::BusyPause() {
  // A fixed amount of work between setting a picture up and showing it; volatile keeps the
  // compiler from removing it. The passes it made go to the trace when the machine asks.
  volatile int countdown = kBusyPausePasses;
  const int from = countdown;
  while (countdown > 0) countdown = countdown - 1;
  platform::system::NoteBusyWork(from - countdown);
}

void TForm1::LoadNextPicture() {
  if (State.InOrder) {
    State.CurrentPicture = State.SequencePosition + 1;
    if (State.CurrentPicture > State.PictureCount) State.CurrentPicture = 1;
    State.SequencePosition = State.CurrentPicture;
  } else {
    platform::system::Randomize();
    State.CurrentPicture = platform::system::Random(State.PictureCount) + 1;
  }
  try {
    Image5->LoadPicture(State.Picture(State.CurrentPicture), PictureDrawSize());
  } catch (const std::exception&) {
    // Whatever cannot be loaded shows the fallback picture; the entry stays in the list.
    Image5->AssignPicture(imagjunk->Picture());
  }
  ChooseNextSound();
}

platform::DrawSize TForm1::PictureDrawSize() const {
  // Where the mode draws the picture at a size of its own choosing, that size; at the picture's
  // own size, what of it the screen shows: the middle for a centred picture (PictureInPicture's
  // front picture too: decoded again for the screen where it shows behind), the top left corner for
  // Overlap's (its random place keeps its top left corner on the screen); for a slide, which
  // shows it moving in from one of the screen's edges, its first rows or columns.
  const int sw = Application->ScreenWidth(), sh = Application->ScreenHeight();
  platform::DrawSize size;
  switch (State.DisplayMode) {
    case DisplayMode::Stretch:
      size.width = sw;
      size.height = sh;
      break;
    case DisplayMode::Tiled:
      size.width = RoundHalfEven(sw * 0.5);
      size.height = RoundHalfEven(sh * 0.5);
      break;
    case DisplayMode::CustomSize:
      if (State.CustomWidth > 0 && State.CustomHeight > 0) {
        size.width = State.CustomWidth;
        size.height = State.CustomHeight;
      }
      break;
    case DisplayMode::PictureInPicture:
    case DisplayMode::DefaultSize:
      size.shownWidth = sw;
      size.shownHeight = sh;
      break;
    case DisplayMode::Overlap:
      size.shownWidth = sw;
      size.shownHeight = sh;
      size.fromTopLeft = true;
      break;
    case DisplayMode::Slide:
      size.shownWidth = sw;
      size.shownHeight = sh;
      size.sliding = true;
      break;
  }
  return size;
}

void TForm1::ShowStretch() {
  Image1->Hide();
  Image1->ClearPicture();
  LoadNextPicture();
  TakeOverPicture(Image1);
  Image1->SetStretch(true);
  Image1->SetBounds(0, 0, Application->ScreenWidth(), Application->ScreenHeight());
  BusyPause();
  Image1->Show();
}

void TForm1::ShowCentred(bool customSize) {
  ApplyBackgroundColor();
  Image1->Hide();
  Image1->ClearPicture();
  LoadNextPicture();
  TakeOverPicture(Image1);
  if (customSize) {
    Image1->SetStretch(true);
    // A size that is missing or not above zero keeps the picture's own size that way.
    Image1->SetBounds(Image1->Left(), Image1->Top(),
                      State.CustomWidth > 0 ? State.CustomWidth : Image1->Width(),
                      State.CustomHeight > 0 ? State.CustomHeight : Image1->Height());
  }
  CenterMainImage();
  BusyPause();
  Image1->Show();
}

void TForm1::ShowPictureInPicture() {
  Image1->Hide();
  image2->ClearPicture();
  image2->AssignPicture(Image1->Picture());
  image2->SetBounds(image2->Left(), image2->Top(), Application->ScreenWidth(),
                    Application->ScreenHeight());
  image2->Show();
  // Decoded for the part of it that showed in front: those pixels go before the next picture
  // loads, and the picture is decoded again for the screen only where the next one leaves any of
  // it uncovered.
  image2->ReleasePixels();
  Image1->ClearPicture();
  LoadNextPicture();
  TakeOverPicture(Image1);
  CenterMainImage();
  Image1->BringToFront();
  const auto& front = Image1->Picture().Graphic();
  const int sw = Application->ScreenWidth(), sh = Application->ScreenHeight();
  if (!front || front->Empty() || Image1->Left() > 0 || Image1->Top() > 0 ||
      Image1->Left() + front->Width() < sw || Image1->Top() + front->Height() < sh)
    image2->DecodeForStretch();
  BusyPause();
  Image1->Show();
}

TImage* TForm1::QuadrantControl() const {
  switch (State.QuadrantPhase) {
    case 1:
      return Image1;
    case 2:
      return image2;
    case 3:
      return Image3;
    default:
      return Image4;
  }
}

void TForm1::PlaceQuadrant() {
  int halfW = RoundHalfEven(Application->ScreenWidth() * 0.5);
  int halfH = RoundHalfEven(Application->ScreenHeight() * 0.5);
  TImage* c = QuadrantControl();
  switch (State.QuadrantPhase) {
    case 1:
      c->SetBounds(0, 0, halfW, halfH);
      break;
    case 2:
      c->SetBounds(0, halfH + 1, halfW, halfH);
      break;
    case 3:
      c->SetBounds(halfW + 1, 0, halfW, halfH);
      break;
    default:
      c->SetBounds(halfW + 1, halfH + 1, halfW, halfH);
      break;
  }
  c->SetStretch(true);
}

void TForm1::ShowTiled() {
  TImage* c = QuadrantControl();
  c->Hide();
  // Hidden until it takes the next picture: its pixels go before that is loaded.
  c->ReleasePixels();
  LoadNextPicture();
  c->ClearPicture();
  TakeOverPicture(c);
  PlaceQuadrant();
  switch (State.QuadrantPhase) {
    case 1:
      State.QuadrantPhase = 2;
      break;
    case 2:
      State.QuadrantPhase = 3;
      break;
    case 3:
      State.QuadrantPhase = 4;
      break;
    default:
      State.QuadrantPhase = 1;
      break;
  }
  BusyPause();
  c->Show();
}

void TForm1::ShowOverlap() {
  LoadNextPicture();
  try {
    TBitmapCanvas bitmap;
    bitmap.Assign(Image5->Picture().Graphic());
    int w = bitmap.Width(), h = bitmap.Height();
    int sw = Application->ScreenWidth(), sh = Application->ScreenHeight();
    platform::system::Randomize();
    int y = h > sh ? platform::system::Random(RoundHalfEven(sh * 0.25))
                   : platform::system::Random(sh - h);
    int x = w > sw ? platform::system::Random(RoundHalfEven(sw * 0.25))
                   : platform::system::Random(sw - w);
    Image5->ClearPicture();
    Canvas()->CopyMode = cmSrcCopy;
    Canvas()->CopyRect(Rect(x, y, x + w, y + h), bitmap.Canvas(), Rect(0, 0, w, h));
    // Drawn now, so that the picture goes with the bitmap.
    Canvas()->Flush();
  } catch (const std::exception&) {
    // A picture that cannot be drawn is skipped, silently.
  }
}

void TForm1::ShowSlide() {
  LoadNextPicture();
  TakeOverPicture(Image1);
  try {
    TBitmapCanvas bitmap;
    bitmap.Assign(Image1->Picture().Graphic());
    const int w = bitmap.Width(), h = bitmap.Height();
    const int sw = Application->ScreenWidth(), sh = Application->ScreenHeight();
    const TCanvas source = bitmap.Canvas();
    // A tick that comes during the animation waits for it (Timer1Timer), however it ends; the
    // picture's pixels go with the slide (Image1 only holds the picture, hidden).
    struct Running {
      TForm1& form;
      ~Running() {
        form.slideRunning_ = false;
        try {
          form.Canvas()->Flush();
          form.Image1->ReleasePixels();
        } catch (const std::exception&) {
          // Without the memory to draw now, the surface draws when it is shown.
        }
      }
    } running{*this};
    slideRunning_ = true;
    State.SlideDone = false;
    platform::system::Randomize();
    const int edge = platform::system::Random(4) + 1;
    int p = edge == 2 ? sw : edge == 3 ? sh : 0;
    while (!State.SlideDone) {
      TRect dest;
      switch (edge) {
        case 1:
          dest = Rect(p - w, 0, p, h);
          break;
        case 2:
          dest = Rect(p, 0, p + w, h);
          break;
        case 3:
          dest = Rect(0, p, w, p + h);
          break;
        default:
          dest = Rect(0, p - h, w, p);
          break;
      }
      Canvas()->CopyMode = cmSrcCopy;
      Canvas()->CopyRect(dest, source, Rect(0, 0, w, h));
      p += (edge == 2 || edge == 3) ? -3 : 1;
      bool arrived = edge == 1   ? p - w >= 0
                     : edge == 2 ? p + w <= sw
                     : edge == 3 ? p + h <= sh
                                 : p - h >= 0;
      if (arrived) State.SlideDone = true;
      Application->ProcessMessages();
    }
  } catch (const std::exception&) {
    // A picture that cannot be drawn is skipped, silently.
  }
}
