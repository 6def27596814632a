#include "platform/backend/desktop/peers.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/backend/desktop/text.h"
#include "platform/backend/desktop/xlib.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"
#include "platform/printer/printer.h"

namespace platform::desktop {

namespace {

Fl_Color ColorOf(TColor c) {
  return fl_rgb_color(uchar(ColorRed(c)), uchar(ColorGreen(c)), uchar(ColorBlue(c)));
}

Fl_Font FaceOf(const TFont& font) {
  return Fl_Font(DesignFace(font.Name, font.Bold));
}

int SizeOf(const TFont& font, DialogScale scale) {
  return scale.FontOf(DesignSize(font.Height));
}

// A caption as a toolkit label: UTF-8, '@' (the toolkit's symbol mark) taken literally; '&'
// marks the access key in both worlds.
std::string LabelText(const std::string& caption) {
  std::string utf8 = Utf8FromAnsi(caption), out;
  for (char c : utf8) {
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

// A text for the memo's editor: UTF-8, lines separated by "\n".
std::string EditorText(const TMemo& memo) {
  std::string text;
  for (size_t i = 0; i < memo.Lines().size(); ++i) {
    if (i) text += '\n';
    text += Utf8FromAnsi(memo.Lines()[i]);
  }
  return text;
}

// A disabled caption as the form library draws it: grey text over a white copy one pixel down
// and to the right, readable on any form colour (grey alone is not on the darker ones).
constexpr Fl_Labeltype kEmbossedLabel = FL_FREE_LABELTYPE;

void DrawEmbossedText(const char* text, int x, int y, int w, int h, Fl_Align align) {
  fl_color(FL_WHITE);
  fl_draw(text, x + 1, y + 1, w, h, align, nullptr, 0);
  fl_color(fl_rgb_color(0x80, 0x80, 0x80));
  fl_draw(text, x, y, w, h, align, nullptr, 0);
}

void DrawEmbossedLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
  fl_font(label->font, label->size);
  DrawEmbossedText(label->value, x, y, w, h, align);
}

void MeasureEmbossedLabel(const Fl_Label* label, int& w, int& h) {
  fl_font(label->font, label->size);
  w = h = 0;
  fl_measure(label->value, w, h, 0);
  ++w;
  ++h;
}

// The label type of a caption: embossed while disabled. A caption beside an image (a button's
// glyph, which has a disabled look of its own) stays as the toolkit draws it.
Fl_Labeltype CaptionType(const Fl_Widget& widget) {
  return widget.active() || widget.image() ? FL_NORMAL_LABEL : kEmbossedLabel;
}

// A group box: an engraved frame whose caption interrupts its top line, on the form's colour.
class GroupBoxWidget : public Fl_Group {
 public:
  GroupBoxWidget(int x, int y, int w, int h, Fl_Color ground, DialogScale scale)
      : Fl_Group(x, y, w, h), scale_(scale) {
    color(ground);
  }
  void draw() override {
    if (damage() & ~FL_DAMAGE_CHILD) {
      const char* text = label();
      fl_font(labelfont(), labelsize());
      const int half = text && *text ? fl_height() / 2 : 0;
      fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
      if (text && *text) {
        int tw = 0, th = 0;
        fl_measure(text, tw, th, 0);
        fl_color(color());
        fl_rectf(x() + scale_.Of(6), y(), tw + scale_.Of(4), th);
        if (active_r()) {
          fl_color(labelcolor());
          fl_draw(text, x() + scale_.Of(8), y(), tw, th, FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr,
                  0);
        } else {
          DrawEmbossedText(text, x() + scale_.Of(8), y(), tw, th, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        }
      }
    }
    draw_children();
  }

 private:
  DialogScale scale_;
};

}  // namespace

// One control's widget; refreshes it from the model.
class Peer {
 public:
  Peer(FormPeers& owner, TForm& form, TControl& control, Fl_Widget* widget)
      : owner_(owner),
        formHandle_(form.Handle()),
        name_(control.Name()),
        control_(control),
        widget_(widget) {}
  virtual ~Peer() = default;
  Fl_Widget* Widget() const { return widget_; }
  TControl& Control() const { return control_; }

  // True when the widget changed in a way that needs the window behind it drawn again.
  bool Refresh() {
    bool again = false;
    // At the dialogs' scale, edge by edge.
    const int left = control_.FormLeft(), top = control_.FormTop();
    const Rect shown = Scale().Of(Rect{left, top, left + std::max(1, control_.Width()),
                                       top + std::max(1, control_.Height())});
    const int x = shown.left, y = shown.top;
    const int w = std::max(1, shown.Width()), h = std::max(1, shown.Height());
    if (widget_->x() != x || widget_->y() != y || widget_->w() != w || widget_->h() != h) {
      widget_->resize(x, y, w, h);
      again = true;
    }
    if (control_.Visible() != bool(widget_->visible())) {
      control_.Visible() ? widget_->show() : widget_->hide();
      again = true;
    }
    if (control_.Enabled() != bool(widget_->active())) {
      control_.Enabled() ? widget_->activate() : widget_->deactivate();
      widget_->redraw();
    }
    if (widget_->labeltype() != CaptionType(*widget_)) {
      widget_->labeltype(CaptionType(*widget_));
      widget_->redraw();
    }
    if (auto* win = dynamic_cast<TWinControl*>(&control_)) {
      SetFont(win->Font);
      const std::string hint = win->ShowHint ? Utf8FromAnsi(win->Hint) : std::string();
      if (hint != (widget_->tooltip() ? widget_->tooltip() : "")) {
        if (hint.empty())
          widget_->tooltip(nullptr);
        else
          widget_->copy_tooltip(hint.c_str());
      }
    }
    return Update() || again;
  }

 protected:
  // The control's own state; true when the window behind needs drawing again.
  virtual bool Update() = 0;

  DialogScale Scale() const { return owner_.Scale(); }
  void SetFont(const TFont& font) {
    const int size = SizeOf(font, Scale());
    if (widget_->labelfont() != FaceOf(font) || widget_->labelsize() != size ||
        widget_->labelcolor() != ColorOf(font.Color)) {
      widget_->labelfont(FaceOf(font));
      widget_->labelsize(size);
      widget_->labelcolor(ColorOf(font.Color));
      widget_->redraw();
    }
  }
  bool SetLabel(const std::string& caption) {
    const std::string text = LabelText(caption);
    if (text == (widget_->label() ? widget_->label() : "")) return false;
    widget_->copy_label(text.c_str());
    widget_->redraw();
    return true;
  }
  // Hands `action` on the model to the message loop, as a person's action on the control: it
  // runs where the application's error box catches what it throws, after the control has
  // taken the focus. The loop finds the control again by its name (the form may be gone).
  template <typename Model, typename Action>
  void Later(Action action) {
    const HWND handle = formHandle_;
    const std::string name = name_;
    try {
      Application->PostCallback(handle, [handle, name, action] {
        auto* form = dynamic_cast<TForm*>(Application->TargetOf(handle));
        auto* model = form ? dynamic_cast<Model*>(form->FindComponent(name)) : nullptr;
        if (!model) return;
        form->SetFocusedControl(model);
        action(*model);
      });
    } catch (...) {
      // Nothing crosses the toolkit's callback; the action is lost.
    }
  }

  FormPeers& owner_;
  HWND formHandle_;
  std::string name_;
  TControl& control_;
  Fl_Widget* widget_;
};

namespace {

template <typename Model>
Model& As(TControl& c) {
  return static_cast<Model&>(c);
}

// The platform's standard glyph of a button kind (OK: a green check mark), normal and disabled
// side by side on a ground that is transparent; nullptr for the kinds without one.
const PixelImage* StandardGlyph(TBitBtnKind kind) {
  if (kind != bkOK) return nullptr;
  static const PixelImage glyph = [] {
    constexpr int kSize = 16;
    constexpr std::uint32_t kGround = 0xFF00FF, kGreen = 0x008000, kDark = 0x004000;
    constexpr std::uint32_t kGrey = 0x808080, kLight = 0xFFFFFF;
    PixelImage image;
    image.width = 2 * kSize;
    image.height = kSize;
    image.pixels.assign(size_t(image.width) * kSize, kGround);
    // The mark's two strokes, from the left arm's top down to the corner and up to the right.
    const double points[3][2] = {{2.5, 8.0}, {6.0, 11.5}, {13.0, 3.5}};
    auto distance = [&](double px, double py) {
      double best = 1e9;
      for (int i = 0; i < 2; ++i) {
        const double ax = points[i][0], ay = points[i][1];
        const double dx = points[i + 1][0] - ax, dy = points[i + 1][1] - ay;
        double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
        best = std::min(best, std::sqrt(ex * ex + ey * ey));
      }
      return best;
    };
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const double d = distance(x + 0.5, y + 0.5);
        if (d < 1.3)
          image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = kGreen;
        else if (d < 1.9)
          image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = kDark;
        // Disabled: grey, with the light edge of an engraved mark below and to the right.
        const double e = distance(x - 0.5, y - 0.5);
        std::uint32_t& q = image.pixels[size_t(y) * size_t(image.width) + size_t(kSize + x)];
        if (d < 1.3)
          q = kGrey;
        else if (e < 1.3)
          q = kLight;
      }
    }
    return image;
  }();
  return &glyph;
}

// A picture as the toolkit's image at the dialogs' scale: `part` of `parts` side by side, the
// colour of its bottom-left pixel transparent (as a button's glyph is drawn).
std::unique_ptr<Fl_RGB_Image> GlyphImage(const PixelImage& image, int parts, int part,
                                         DialogScale scale, std::vector<unsigned char>& store) {
  const int w = image.width / std::max(1, parts), h = image.height;
  if (w <= 0 || h <= 0 || part >= std::max(1, parts)) return nullptr;
  const std::uint32_t clear = image.pixels[size_t(h - 1) * size_t(image.width)] & 0xFFFFFF;
  const int sw = scale.Of(w), sh = scale.Of(h);
  store.resize(size_t(sw) * size_t(sh) * 4);
  unsigned char* out = store.data();
  for (int y = 0; y < sh; ++y) {
    const int sy = std::min(h - 1, scale.Back(y));
    for (int x = 0; x < sw; ++x) {
      const int sx = std::min(w - 1, scale.Back(x));
      const std::uint32_t p =
          image.pixels[size_t(sy) * size_t(image.width) + size_t(part * w + sx)];
      *out++ = uchar(p >> 16);
      *out++ = uchar(p >> 8);
      *out++ = uchar(p);
      *out++ = (p & 0xFFFFFF) == clear ? 0 : 255;
    }
  }
  return std::make_unique<Fl_RGB_Image>(store.data(), sw, sh, 4);
}

class ButtonPeer : public Peer {
 public:
  ButtonPeer(FormPeers& owner, TForm& form, TButton& model)
      : Peer(owner, form, model, new Fl_Button(0, 0, 1, 1)) {
    widget_->color(ColorOf(clBtnFace));
    widget_->callback(
        [](Fl_Widget*, void* self) {
          static_cast<ButtonPeer*>(self)->Later<TButton>([](TButton& b) { b.Click(); });
        },
        this);
  }
  bool Update() override {
    UpdateGlyph();
    return SetLabel(As<TButton>(control_).Caption());
  }

 private:
  // A button with a picture shows its glyph left of the caption: its own (the first image
  // normal, the second disabled), or the standard one of its kind.
  void UpdateGlyph() {
    auto* bitBtn = dynamic_cast<TBitBtn*>(&control_);
    if (!bitBtn) return;
    const TGraphic* graphic = bitBtn->Glyph.Graphic().get();
    const PixelImage* image = graphic && !graphic->Empty() ? graphic->Image().get() : nullptr;
    int parts = bitBtn->NumGlyphs;
    if (!image) {
      image = StandardGlyph(bitBtn->ButtonKind());
      parts = 2;
    }
    if (image == glyphFrom_ && parts == glyphParts_) return;
    glyphFrom_ = image;
    glyphParts_ = parts;
    widget_->image(nullptr);
    widget_->deimage(nullptr);
    normal_.reset();
    disabled_.reset();
    if (image) {
      normal_ = GlyphImage(*image, parts, 0, Scale(), normalPixels_);
      disabled_ = GlyphImage(*image, parts, 1, Scale(), disabledPixels_);
      widget_->image(normal_.get());
      if (disabled_) widget_->deimage(disabled_.get());
      widget_->align(FL_ALIGN_CENTER | FL_ALIGN_IMAGE_NEXT_TO_TEXT);
    }
    widget_->redraw();
  }
  const PixelImage* glyphFrom_ = nullptr;
  int glyphParts_ = 0;
  std::vector<unsigned char> normalPixels_, disabledPixels_;
  std::unique_ptr<Fl_RGB_Image> normal_, disabled_;
};

// A radio button on its container's ground, which it draws itself whether it is enabled or
// not, so that a change of caption leaves nothing behind and a disabled one shows no box.
class RadioWidget : public Fl_Round_Button {
 public:
  explicit RadioWidget(Fl_Color ground) : Fl_Round_Button(0, 0, 1, 1), ground_(ground) {
    box(FL_NO_BOX);
  }
  void draw() override {
    fl_rectf(x(), y(), w(), h(), ground_);
    Fl_Round_Button::draw();
  }

 private:
  Fl_Color ground_;
};

class RadioPeer : public Peer {
 public:
  RadioPeer(FormPeers& owner, TForm& form, TRadioButton& model, TColor ground)
      : Peer(owner, form, model, new RadioWidget(ColorOf(ground))) {
    widget_->type(FL_RADIO_BUTTON);
    widget_->color(ColorOf(ground));
    widget_->callback(
        [](Fl_Widget*, void* self) {
          static_cast<RadioPeer*>(self)->Later<TRadioButton>([](TRadioButton& r) { r.Click(); });
        },
        this);
  }
  bool Update() override {
    auto& model = As<TRadioButton>(control_);
    auto* button = static_cast<Fl_Round_Button*>(widget_);
    // A button being pressed shows the press, not the model: the model hears of the click
    // when the button is released.
    if (Fl::pushed() != widget_ && bool(button->value()) != model.Checked())
      button->value(model.Checked() ? 1 : 0);
    return SetLabel(model.Caption());
  }
};

class PanelPeer : public Peer {
 public:
  PanelPeer(FormPeers& owner, TForm& form, TPanel& model)
      : Peer(owner, form, model, new Fl_Group(0, 0, 1, 1)) {
    auto* group = static_cast<Fl_Group*>(widget_);
    group->end();
    group->box(model.BevelOuter == bvNone      ? FL_FLAT_BOX
               : model.BevelOuter == bvLowered ? FL_THIN_DOWN_BOX
                                               : FL_THIN_UP_BOX);
    group->color(ColorOf(form.Color()));
    group->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
  }
  bool Update() override { return SetLabel(As<TPanel>(control_).Caption()); }
};

class GroupBoxPeer : public Peer {
 public:
  GroupBoxPeer(FormPeers& owner, TForm& form, TGroupBox& model)
      : Peer(owner, form, model,
             new GroupBoxWidget(0, 0, 1, 1, ColorOf(form.Color()), owner.Scale())) {
    static_cast<Fl_Group*>(widget_)->end();
    widget_->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);  // its own draw() shows the caption
  }
  bool Update() override { return SetLabel(As<TGroupBox>(control_).Caption()); }
};

class LabelPeer : public Peer {
 public:
  LabelPeer(FormPeers& owner, TForm& form, TLabel& model)
      : Peer(owner, form, model, new Fl_Box(0, 0, 1, 1)) {
    widget_->box(FL_NO_BOX);
  }
  bool Update() override {
    auto& model = As<TLabel>(control_);
    SetFont(model.Font);
    // Our faces run wider than the designed ones: a one-line caption may pass its bounds.
    Fl_Align align = FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE;
    if (model.WordWrap) align |= FL_ALIGN_WRAP | FL_ALIGN_CLIP;
    bool changed = false;
    if (widget_->align() != align) {
      widget_->align(align);
      changed = true;
    }
    const std::string text = Utf8FromAnsi(WithoutAccessMarks(model.Caption()));
    if (text != text_) {
      text_ = text;
      // The caption is drawn as it is: no access keys, no symbols.
      widget_->copy_label(text_.c_str());
      widget_->labeltype(CaptionType(*widget_));
      changed = true;
    }
    if (model.AutoSize && !model.WordWrap) {
      // An auto-sized label is as large as its text.
      fl_font(widget_->labelfont(), widget_->labelsize());
      int tw = 0, th = 0;
      fl_measure(text_.c_str(), tw, th, 0);
      const int w = std::max(widget_->w(), tw), h = std::max(widget_->h(), th);
      if (w != widget_->w() || h != widget_->h()) {
        widget_->size(w, h);
        changed = true;
      }
    }
    return changed;
  }

 private:
  std::string text_;
};

// A scroll bar whose arrows and trough report steps (by SmallChange and LargeChange) to the
// model, one at a press and again while the button is held, and the end of the scroll when it
// is let go; the thumb is dragged by the toolkit.
class ScrollBarWidget : public Fl_Scrollbar {
 public:
  // `step` hands one notification to the model; `grabbed` tells it that the thumb was taken.
  ScrollBarWidget(std::function<void(TScrollCode)> step, std::function<void()> grabbed)
      : Fl_Scrollbar(0, 0, 1, 1), step_(std::move(step)), grabbed_(std::move(grabbed)) {}
  ~ScrollBarWidget() override { Fl::remove_timeout(&ScrollBarWidget::Repeat, this); }
  int handle(int event) override {
    switch (event) {
      case FL_PUSH:
        if (Fl::event_button() != 1) break;
        if (int code = HitCode(); code >= 0) {
          code_ = code;
          step_(TScrollCode(code_));
          Fl::add_timeout(0.4, &ScrollBarWidget::Repeat, this);
          return 1;
        }
        grabbed_();  // a press on the thumb gives the bar the focus too, as one beside it does
        break;
      case FL_DRAG:
        if (code_ >= 0) return 1;
        break;
      case FL_RELEASE:
        if (code_ >= 0) {
          Fl::remove_timeout(&ScrollBarWidget::Repeat, this);
          code_ = -1;
          step_(scEndScroll);
          return 1;
        }
        break;
      case FL_MOUSEWHEEL: {
        const int notches = horizontal() ? Fl::event_dx() + Fl::event_dy() : Fl::event_dy();
        if (notches == 0) return 0;
        for (int i = 0; i < std::abs(notches); ++i) step_(notches < 0 ? scLineUp : scLineDown);
        step_(scEndScroll);
        return 1;
      }
      default:
        break;
    }
    return Fl_Scrollbar::handle(event);
  }

 private:
  // What a press at the pointer does: an arrow's or the trough's step; -1 on the thumb, which
  // the toolkit drags (its geometry, as the toolkit draws the bar).
  int HitCode() const {
    const bool across = horizontal();
    int start = across ? x() : y(), length = across ? w() : h();
    const int thickness = across ? h() : w();
    const int at = across ? Fl::event_x() : Fl::event_y();
    if (length >= 3 * thickness) {
      if (at < start + thickness) return scLineUp;
      if (at >= start + length - thickness) return scLineDown;
      start += thickness;
      length -= 2 * thickness;
    }
    int thumb = int(slider_size() * length + .5);
    thumb = std::max(thumb, thickness / 2 + 1);
    const double span = maximum() - minimum();
    const double fraction = span > 0 ? (value() - minimum()) / span : 0;
    const int thumbStart = start + int(fraction * (length - thumb) + .5);
    if (at < thumbStart) return scPageUp;
    if (at >= thumbStart + thumb) return scPageDown;
    return -1;
  }
  static void Repeat(void* self) {
    auto* bar = static_cast<ScrollBarWidget*>(self);
    if (bar->code_ < 0) return;
    // A page step stops when the thumb has come to the pointer.
    if ((bar->code_ == scPageUp || bar->code_ == scPageDown) && bar->HitCode() != bar->code_)
      return;
    bar->step_(TScrollCode(bar->code_));
    Fl::repeat_timeout(0.05, &ScrollBarWidget::Repeat, self);
  }
  std::function<void(TScrollCode)> step_;
  std::function<void()> grabbed_;
  int code_ = -1;
};

class ScrollBarPeer : public Peer {
 public:
  ScrollBarPeer(FormPeers& owner, TForm& form, TScrollBar& model)
      : Peer(owner, form, model,
             new ScrollBarWidget(
                 [this](TScrollCode code) {
                   Later<TScrollBar>([code](TScrollBar& b) { b.DoScroll(code); });
                 },
                 [this] { Later<TScrollBar>([](TScrollBar&) {}); })) {
    auto* bar = static_cast<Fl_Scrollbar*>(widget_);
    bar->type(model.ScrollKind == sbVertical ? FL_VERTICAL : FL_HORIZONTAL);
    bar->step(1);
    bar->when(FL_WHEN_CHANGED | FL_WHEN_RELEASE);
    bar->callback(
        [](Fl_Widget* w, void* self) {
          const int position = int(static_cast<Fl_Scrollbar*>(w)->value());
          // Dragged: track; let go: where it stopped, then the end of the scroll.
          const bool released = Fl::event() == FL_RELEASE;
          static_cast<ScrollBarPeer*>(self)->Later<TScrollBar>([position, released](TScrollBar& b) {
            if (released) {
              b.DoScroll(scPosition, position);
              b.DoScroll(scEndScroll, position);
            } else {
              b.DoScroll(scTrack, position);
            }
          });
        },
        this);
  }
  bool Update() override {
    auto& model = As<TScrollBar>(control_);
    auto* bar = static_cast<Fl_Scrollbar*>(widget_);
    if (bar->minimum() != model.Min() || bar->maximum() != model.Max()) {
      bar->bounds(model.Min(), model.Max());
      const int span = std::max(1, model.Max() - model.Min());
      // The thumb's share of the bar is the page's share of the range.
      const double page = std::max(1, model.LargeChange);
      bar->slider_size(std::clamp(page / (span + page), 0.0, 1.0));
      bar->redraw();
    }
    bar->linesize(std::max(1, model.SmallChange));
    // While the person drags, the thumb is theirs.
    if (Fl::pushed() != bar && int(bar->value()) != model.Position()) bar->value(model.Position());
    return false;
  }
};

class ListBoxPeer : public Peer {
 public:
  ListBoxPeer(FormPeers& owner, TForm& form, TListBox& model)
      : Peer(owner, form, model, new Fl_Hold_Browser(0, 0, 1, 1)) {
    auto* browser = static_cast<Fl_Hold_Browser*>(widget_);
    browser->format_char(0);  // entries are text, never formatting
    browser->color(ColorOf(clWhite));
    browser->callback(
        [](Fl_Widget* w, void* self) {
          const int index = static_cast<Fl_Hold_Browser*>(w)->value() - 1;  // 1-based
          if (index < 0) return;
          static_cast<ListBoxPeer*>(self)->Later<TListBox>(
              [index](TListBox& b) { b.SelectItem(index); });
        },
        this);
  }
  bool Update() override {
    auto& model = As<TListBox>(control_);
    auto* browser = static_cast<Fl_Hold_Browser*>(widget_);
    const int size = SizeOf(model.Font, Scale());
    if (browser->textfont() != FaceOf(model.Font) || browser->textsize() != size) {
      browser->textfont(FaceOf(model.Font));
      browser->textsize(size);
      browser->redraw();
    }
    if (model.Items() != items_) {
      items_ = model.Items();
      browser->clear();
      for (const std::string& item : items_) browser->add(Utf8FromAnsi(item).c_str());
      browser->redraw();
    }
    const int want =
        model.ItemIndex() >= 0 && model.ItemIndex() < model.Count() ? model.ItemIndex() + 1 : 0;
    if (browser->value() != want) want ? browser->select(want) : browser->deselect();
    return false;
  }

 private:
  std::vector<std::string> items_;
};

// The toolkit's editor has no read-only mode of its own: this one refuses edits when asked to,
// and still moves, selects and copies.
class MemoEditor : public Fl_Text_Editor {
 public:
  MemoEditor(int x, int y, int w, int h) : Fl_Text_Editor(x, y, w, h) {}
  bool readonly() const { return readonly_; }
  void readonly(bool v) { readonly_ = v; }
  int handle(int event) override {
    if (readonly_) {
      if (event == FL_PASTE || event == FL_DND_RELEASE) return 1;
      if (event == FL_KEYBOARD) {
        const int key = Fl::event_key();
        const bool moves = key == FL_Left || key == FL_Right || key == FL_Up || key == FL_Down ||
                           key == FL_Page_Up || key == FL_Page_Down || key == FL_Home ||
                           key == FL_End || key == FL_Tab;
        const bool copies = (Fl::event_state() & FL_CTRL) && (key == 'c' || key == 'a');
        if (!moves && !copies) return 0;
      }
    }
    return Fl_Text_Editor::handle(event);
  }

 private:
  bool readonly_ = false;
};

void ConfigureEditor(Fl_Text_Editor& editor, const TMemo& memo, DialogScale scale) {
  editor.textfont(FaceOf(memo.Font));
  editor.textsize(SizeOf(memo.Font, scale));
  editor.textcolor(ColorOf(memo.Font.Color));
  editor.color(ColorOf(memo.Color));
  // Lines wrap where the memo's text area ends, the same width as headless.
  if (memo.WordWrap)
    editor.wrap_mode(Fl_Text_Display::WRAP_AT_PIXEL,
                     scale.Of(platform::printer::MemoTextWidth(memo)));
  const bool vertical = memo.ScrollBars == ssVertical || memo.ScrollBars == ssBoth;
  const bool horizontal = memo.ScrollBars == ssHorizontal || memo.ScrollBars == ssBoth;
  // The toolkit shows a bar only when the text needs it.
  editor.scrollbar_align(vertical || !horizontal ? FL_ALIGN_RIGHT : FL_ALIGN_BOTTOM);
}

class MemoPeer : public Peer {
 public:
  MemoPeer(FormPeers& owner, TForm& form, TMemo& model)
      : Peer(owner, form, model, new MemoEditor(0, 0, 1, 1)), buffer_(new Fl_Text_Buffer) {
    auto* editor = static_cast<Fl_Text_Editor*>(widget_);
    editor->buffer(buffer_.get());
    ConfigureEditor(*editor, model, owner.Scale());
    buffer_->add_modify_callback(
        [](int, int inserted, int deleted, int, const char*, void* self) {
          auto* peer = static_cast<MemoPeer*>(self);
          if (peer->syncing_ || (inserted == 0 && deleted == 0)) return;
          std::string text;
          char* utf8 = peer->buffer_->text();
          AnsiFromUtf8(utf8 ? utf8 : "", text);
          std::free(utf8);
          // The editor's text holds the lines joined by line breaks; the model's whole text
          // ends each line with one, so a last empty line stays a line.
          text += '\n';
          peer->Later<TMemo>([text](TMemo& m) { m.Type(text); });
        },
        this);
  }
  ~MemoPeer() override {
    if (auto* editor = dynamic_cast<Fl_Text_Editor*>(widget_)) editor->buffer(nullptr);
  }
  bool Update() override {
    auto& model = As<TMemo>(control_);
    auto* editor = static_cast<MemoEditor*>(widget_);
    if (editor->readonly() != model.ReadOnly) editor->readonly(model.ReadOnly);
    const std::string text = EditorText(model);
    char* shown = buffer_->text();
    const bool same = shown && text == shown;
    std::free(shown);
    if (!same) {
      FitText();  // before the text: the editor lays its lines out as the text comes
      syncing_ = true;
      buffer_->text(text.c_str());
      syncing_ = false;
    }
    return false;
  }

 private:
  // At a scale the toolkit's hinted glyphs do not grow exactly with the font: the text's size is
  // the largest at which every line the memo shows at the design's size still fits the scaled
  // width, so the lines break where the design's do (and where printing breaks them).
  void FitText() {
    const DialogScale scale = Scale();
    auto& model = As<TMemo>(control_);
    if (scale.Designed() || !model.WordWrap) return;
    const int width = scale.Of(platform::printer::MemoTextWidth(model));
    std::vector<std::string> lines;
    for (const std::string& line : WrappedMemoLines(model)) lines.push_back(Utf8FromAnsi(line));
    auto fits = [&](int size) {
      fl_font(FaceOf(model.Font), size);
      return std::all_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return fl_width(line.c_str()) <= width; });
    };
    int size = SizeOf(model.Font, scale);
    while (size > 1 && !fits(size)) --size;
    auto* editor = static_cast<Fl_Text_Editor*>(widget_);
    if (editor->textsize() == size) return;
    editor->textsize(size);
    editor->redraw();
  }

  std::unique_ptr<Fl_Text_Buffer> buffer_;
  bool syncing_ = false;
};

}  // namespace

FormPeers::FormPeers(Fl_Group& window, DialogScale scale) : window_(window), scale_(scale) {
  Fl::set_labeltype(kEmbossedLabel, &DrawEmbossedLabel, &MeasureEmbossedLabel);
}

FormPeers::~FormPeers() = default;

void FormPeers::Build(TForm& form) {
  peers_.clear();
  window_.clear();
  built_ = form.Controls();
  std::map<const TControl*, Fl_Group*> groups;
  std::map<const TControl*, bool> made;
  // Parents first, so that a control goes into its panel's or group box's group.
  std::function<void(TControl&)> make = [&](TControl& c) {
    if (made[&c]) return;
    made[&c] = true;
    TControl* parent = c.Parent();
    if (parent && parent != &form) make(*parent);
    Fl_Group* into = &window_;
    if (parent && groups.count(parent)) into = groups[parent];
    const TColor ground = form.Color();
    Fl_Group::current(nullptr);
    std::unique_ptr<Peer> peer;
    if (auto* b = dynamic_cast<TButton*>(&c))
      peer = std::make_unique<ButtonPeer>(*this, form, *b);
    else if (auto* r = dynamic_cast<TRadioButton*>(&c))
      peer = std::make_unique<RadioPeer>(*this, form, *r, ground);
    else if (auto* p = dynamic_cast<TPanel*>(&c))
      peer = std::make_unique<PanelPeer>(*this, form, *p);
    else if (auto* g = dynamic_cast<TGroupBox*>(&c))
      peer = std::make_unique<GroupBoxPeer>(*this, form, *g);
    else if (auto* l = dynamic_cast<TLabel*>(&c))
      peer = std::make_unique<LabelPeer>(*this, form, *l);
    else if (auto* s = dynamic_cast<TScrollBar*>(&c))
      peer = std::make_unique<ScrollBarPeer>(*this, form, *s);
    else if (auto* lb = dynamic_cast<TListBox*>(&c))
      peer = std::make_unique<ListBoxPeer>(*this, form, *lb);
    else if (auto* m = dynamic_cast<TMemo*>(&c))
      peer = std::make_unique<MemoPeer>(*this, form, *m);
    if (!peer) return;  // pictures are on the form's surface
    Fl_Widget* widget = peer->Widget();
    widget->hide();  // shown by the refresh when the model is visible
    into->add(widget);
    if (auto* group = dynamic_cast<Fl_Group*>(widget);
        group && !dynamic_cast<Fl_Text_Editor*>(widget) && !dynamic_cast<Fl_Hold_Browser*>(widget))
      groups[&c] = group;
    peers_.push_back(std::move(peer));
  };
  for (TControl* c : built_) make(*c);
  // When the window is resized, the toolkit grows only this empty box beyond every control, so
  // the controls keep their places and sizes.
  auto* growth = new Fl_Box(window_.w(), window_.h(), 1, 1);
  growth->box(FL_NO_BOX);
  window_.add(growth);
  window_.resizable(growth);
  Fl_Group::current(nullptr);
}

bool FormPeers::Refresh(TForm& form) {
  bool rebuilt = false;
  // The widgets take the form's colour as their ground when they are made.
  if (form.Controls() != built_ || form.Color() != builtColor_) {
    Build(form);
    builtColor_ = form.Color();
    rebuilt = true;
  }
  bool again = rebuilt;
  for (auto& peer : peers_) again = peer->Refresh() || again;
  if (again) window_.redraw();
  return again;
}

void FormPeers::ShowFocus(TForm& form) {
  // Only inside a window that has the keyboard: the toolkit moves its focus into another window
  // by activating and raising that window, which would take the keyboard from the window a
  // person chose. When the keyboard comes back (a click, the window manager), the toolkit's
  // focus lands in this window and the next refresh moves it to the form's control.
  if (!window_.contains(Fl::focus())) return;
  TWinControl* focus = form.FocusedControl();
  for (auto& peer : peers_) {
    if (&peer->Control() != focus) continue;
    Fl_Widget* widget = peer->Widget();
    if (Fl::focus() != widget && widget->visible_r()) {
      if (!widget->take_focus()) Fl::focus(widget);
      widget->redraw();
    }
    return;
  }
}

TControl* FormPeers::ControlOf(const Fl_Widget* widget) const {
  for (const auto& peer : peers_)
    if (widget && peer->Widget() == widget) return &peer->Control();
  return nullptr;
}

bool FormPeers::IsTextField(const Fl_Widget* widget) const {
  return dynamic_cast<const Fl_Text_Editor*>(widget) && ControlOf(widget);
}

std::vector<std::string> WrappedMemoLines(const TMemo& memo) {
  Fl_Group* open = Fl_Group::current();
  Fl_Group::current(nullptr);
  Fl_Text_Buffer buffer;
  std::vector<std::string> lines;
  {
    Fl_Text_Editor editor(0, 0, std::max(1, memo.Width()), std::max(1, memo.Height()));
    editor.buffer(&buffer);
    ConfigureEditor(editor, memo, DialogScale{});
    editor.wrap_mode(Fl_Text_Display::WRAP_AT_PIXEL, platform::printer::MemoTextWidth(memo));
    buffer.text(EditorText(memo).c_str());
    const int length = buffer.length();
    int position = 0;
    while (position < length) {
      int next = editor.skip_lines(position, 1, true);
      if (next <= position) next = length;
      int end = next;
      if (end > position && buffer.char_at(end - 1) == '\n') --end;
      char* text = buffer.text_range(position, end);
      std::string line;
      AnsiFromUtf8(text ? text : "", line);
      std::free(text);
      lines.push_back(std::move(line));
      position = next;
    }
    if (length > 0 && buffer.char_at(length - 1) == '\n') lines.emplace_back();
    editor.buffer(nullptr);
  }
  Fl_Group::current(open);
  return lines;
}

}  // namespace platform::desktop
