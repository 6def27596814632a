// The form library's extra controls: the picture control TImage (drawn onto its window's
// surface, stretched or at its own size), the timer TTimer and the panel TPanel.
#pragma once

#include <memory>
#include <string>

#include "platform/forms/controls.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/surface.h"

class TImage : public TControl {
 public:
  TImage(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {}

  // The picture; change it through SetPicture/ClearPicture/AssignPicture so that AutoSize
  // applies and the change is traced.
  const TPicture& Picture() const { return picture_; }
  void AssignPicture(const TPicture& source);
  void SetGraphic(std::shared_ptr<const TGraphic> graphic);
  void ClearPicture();
  // Loads a picture file (a Windows path); throws EInvalidGraphic and keeps the picture.
  // `drawSize`: the largest size the picture will be drawn at, when that is known to be
  // smaller than its own (a JPEG is then decoded at a scale that still covers it).
  void LoadPicture(const std::string& windowsPath, platform::DrawSize drawSize = {});

  // Keeps of the picture's pixels only what the image draws as it is now: none while it is
  // hidden or where it stretches a part (decoded to show at its own size) to another size than
  // its own. The picture stays what it is for every rule and the trace; an image shown without
  // its pixels draws one colour over the picture's place (DecodeForStretch makes them again).
  void ReleasePixels();
  // Where the image stretches a picture whose pixels are not made for that (a part, or none
  // since ReleasePixels), decodes the picture's file again for the size it is drawn at: the
  // picture, its rules and the trace stay as they are. A file that no longer gives a picture of
  // that size leaves the pixels as they were.
  void DecodeForStretch();

  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool AutoSize = false;
  bool Center = false;
  bool IncrementalDisplay = false;

  void BringToFront();
  const char* Kind() const override { return "TImage"; }

  // Draws the control onto its window's surface, inside `clip`.
  void PaintOn(platform::Surface& surface, const platform::Rect& clip) const;

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;

 private:
  void PictureChanged();
  TPicture picture_;
  bool stretch_ = false;
  bool released_ = false;  // its pixels let go of by ReleasePixels
  // The picture shrunk for the control's size when it is much larger (kept between paints).
  mutable std::shared_ptr<const platform::PixelImage> prefiltered_;
  mutable const platform::PixelImage* prefilteredFrom_ = nullptr;
  mutable int prefilteredWidth_ = 0, prefilteredHeight_ = 0;
};

class TTimer : public TComponent, public TMessageTarget {
 public:
  TTimer(TComponent* owner, std::string name);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  TNotifyEvent OnTimer;

  const char* Kind() const override { return "TTimer"; }
  bool Dump(platform::JsonWriter& w) const override;
  void WndProc(MSG& msg) override;

 private:
  void UpdateTimer();
  HWND handle_ = 0;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
 public:
  TPanel(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) {
    TabStop = false;
  }
  bool Focusable() const override { return false; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  TBevelCut BevelInner = bvNone;
  TBevelCut BevelOuter = bvRaised;
  int BevelWidth = 1;
  int BorderWidth = 0;
  const char* Kind() const override { return "TPanel"; }

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;
  void DumpContent(platform::JsonWriter& w) const override;

 private:
  std::string caption_;
};
