#include "platform/backend/desktop/peers.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/backend/desktop/text.h"
#include "platform/backend/desktop/xlib.h"
#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/stdctrls.h"

namespace platform::desktop {

namespace {

Fl_Color ColorOf(TColor c) {
  return fl_rgb_color(uchar(ColorRed(c)), uchar(ColorGreen(c)), uchar(ColorBlue(c)));
}

Fl_Font FaceOf(const TFont& font) {
  if (font.Name == "Terminal") return font.Bold ? FL_COURIER_BOLD : FL_COURIER;
  return font.Bold ? FL_HELVETICA_BOLD : FL_HELVETICA;
}

int SizeOf(const TFont& font) {
  return std::max(1, std::abs(font.Height));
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

// A group box: an engraved frame whose caption interrupts its top line.
class GroupBoxWidget : public Fl_Group {
 public:
  GroupBoxWidget(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}
  void draw() override {
    if (damage() & ~FL_DAMAGE_CHILD) {
      const char* text = label();
      fl_font(labelfont(), labelsize());
      const int half = text && *text ? fl_height() / 2 : 0;
      fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
      if (text && *text) {
        int tw = 0, th = 0;
        fl_measure(text, tw, th, 0);
        fl_color(parent() ? parent()->color() : color());
        fl_rectf(x() + 6, y(), tw + 4, th);
        fl_color(labelcolor());
        fl_draw(text, x() + 8, y(), tw, th, FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
      }
    }
    draw_children();
  }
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
    const int x = control_.FormLeft(), y = control_.FormTop();
    const int w = std::max(1, control_.Width()), h = std::max(1, control_.Height());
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

  void SetFont(const TFont& font) {
    if (widget_->labelfont() != FaceOf(font) || widget_->labelsize() != SizeOf(font) ||
        widget_->labelcolor() != ColorOf(font.Color)) {
      widget_->labelfont(FaceOf(font));
      widget_->labelsize(SizeOf(font));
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
  // Hands `action` on the model to the loop, which finds the control again by its name (the
  // form may be gone by then).
  template <typename Model, typename Action>
  void Later(Action action) {
    const HWND handle = formHandle_;
    const std::string name = name_;
    owner_.Defer([handle, name, action] {
      auto* form = dynamic_cast<TForm*>(Application->TargetOf(handle));
      if (!form) return;
      if (auto* model = dynamic_cast<Model*>(form->FindComponent(name))) action(*model);
    });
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
  bool Update() override { return SetLabel(As<TButton>(control_).Caption()); }
};

class RadioPeer : public Peer {
 public:
  RadioPeer(FormPeers& owner, TForm& form, TRadioButton& model, TColor ground)
      : Peer(owner, form, model, new Fl_Round_Button(0, 0, 1, 1)) {
    widget_->type(FL_RADIO_BUTTON);
    widget_->color(ColorOf(ground));
    widget_->box(FL_FLAT_BOX);  // its own ground, so a change of caption leaves nothing behind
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
      : Peer(owner, form, model, new GroupBoxWidget(0, 0, 1, 1)) {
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
      widget_->labeltype(FL_NORMAL_LABEL);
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

class ScrollBarPeer : public Peer {
 public:
  ScrollBarPeer(FormPeers& owner, TForm& form, TScrollBar& model)
      : Peer(owner, form, model, new Fl_Scrollbar(0, 0, 1, 1)) {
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
      bar->slider_size(std::clamp(double(std::max(1, model.LargeChange)) / span, 0.08, 1.0));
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
    if (browser->textfont() != FaceOf(model.Font) || browser->textsize() != SizeOf(model.Font)) {
      browser->textfont(FaceOf(model.Font));
      browser->textsize(SizeOf(model.Font));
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

void ConfigureEditor(Fl_Text_Editor& editor, const TMemo& memo) {
  editor.textfont(FaceOf(memo.Font));
  editor.textsize(SizeOf(memo.Font));
  editor.textcolor(ColorOf(memo.Font.Color));
  editor.color(ColorOf(memo.Color));
  if (memo.WordWrap) editor.wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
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
    ConfigureEditor(*editor, model);
    buffer_->add_modify_callback(
        [](int, int inserted, int deleted, int, const char*, void* self) {
          auto* peer = static_cast<MemoPeer*>(self);
          if (peer->syncing_ || (inserted == 0 && deleted == 0)) return;
          std::string text;
          char* utf8 = peer->buffer_->text();
          AnsiFromUtf8(utf8 ? utf8 : "", text);
          std::free(utf8);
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
      syncing_ = true;
      buffer_->text(text.c_str());
      syncing_ = false;
    }
    return false;
  }

 private:
  std::unique_ptr<Fl_Text_Buffer> buffer_;
  bool syncing_ = false;
};

}  // namespace

FormPeers::FormPeers(Fl_Group& window) : window_(window) {}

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
    TColor ground = form.Color();
    if (dynamic_cast<TPanel*>(parent)) ground = form.Color();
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
  Fl_Group::current(nullptr);
}

bool FormPeers::Refresh(TForm& form) {
  bool rebuilt = false;
  if (form.Controls() != built_) {
    Build(form);
    rebuilt = true;
  }
  bool again = rebuilt;
  for (auto& peer : peers_) again = peer->Refresh() || again;
  if (again) window_.redraw();
  return again;
}

void FormPeers::RunPending() {
  // An action may close the form, and these peers with it: once the actions run, nothing of
  // this object is touched. What they defer meanwhile runs the next time.
  std::vector<std::function<void()>> actions;
  actions.swap(pending_);
  for (auto& action : actions) action();
}

std::vector<std::string> WrappedMemoLines(const TMemo& memo) {
  Fl_Group* open = Fl_Group::current();
  Fl_Group::current(nullptr);
  Fl_Text_Buffer buffer;
  std::vector<std::string> lines;
  {
    Fl_Text_Editor editor(0, 0, std::max(1, memo.Width()), std::max(1, memo.Height()));
    editor.buffer(&buffer);
    ConfigureEditor(editor, memo);
    editor.wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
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
