// The toolkit widgets that show a dialog form's controls (buttons, radio buttons, panels, group
// boxes, scroll bars, list boxes, memos, labels). The models keep the state: the peers are
// refreshed from them after each batch of messages, and a person's actions on a widget reach
// its model (Click, DoScroll, SelectItem, Type) as messages of the application's loop, not
// from inside the toolkit's callback: a handler may open a modal form, and what it throws
// reaches the application's error box.
#pragma once

#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/forms.h"
#include "platform/graphics/dialog_scale.h"

class TControl;
class TForm;
class TMemo;

namespace platform::desktop {

class Peer;

class FormPeers {
 public:
  // `window` is the form's toolkit window; the widgets become its children, at `scale`
  // (dialog_scale.h): their bounds, fonts and glyphs.
  FormPeers(Fl_Group& window, DialogScale scale);
  ~FormPeers();
  FormPeers(const FormPeers&) = delete;
  FormPeers& operator=(const FormPeers&) = delete;

  // Brings the widgets in line with the models (creates them on first use, or anew when the
  // form's controls changed). True when something changed.
  bool Refresh(TForm& form);
  bool Empty() const { return peers_.empty(); }
  DialogScale Scale() const { return scale_; }

  // Gives the toolkit's focus to the widget of the control that has the form's focus, which
  // the toolkit then shows, while the window has the keyboard.
  void ShowFocus(TForm& form);
  // The control a widget stands for (nullptr for none of ours).
  TControl* ControlOf(const Fl_Widget* widget) const;
  // Whether the widget is the editor of one of the form's text fields.
  bool IsTextField(const Fl_Widget* widget) const;

 private:
  void Build(TForm& form);
  Fl_Group& window_;
  DialogScale scale_;
  std::vector<TControl*> built_;  // the controls the peers were made for, in order
  TColor builtColor_ = 0;
  std::vector<std::unique_ptr<Peer>> peers_;
};

// The lines a memo shows on this desktop: wrapped by the toolkit at the memo's width, in its
// font, as the memo's peer wraps them at the design's size.
std::vector<std::string> WrappedMemoLines(const TMemo& memo);

}  // namespace platform::desktop
