// The toolkit widgets that show a dialog form's controls (buttons, radio buttons, panels, group
// boxes, scroll bars, list boxes, memos, labels). The models keep the state: the peers are
// refreshed from them after each batch of messages, and a person's actions on a widget reach
// its model (Click, DoScroll, SelectItem, SetText) from the back end's loop, not from inside
// the toolkit's callback, so that a handler may open a modal form.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Fl_Group;
class Fl_Widget;
class TControl;
class TForm;
class TMemo;

namespace platform::desktop {

class Peer;

class FormPeers {
 public:
  // `window` is the form's toolkit window; the widgets become its children.
  explicit FormPeers(Fl_Group& window);
  ~FormPeers();
  FormPeers(const FormPeers&) = delete;
  FormPeers& operator=(const FormPeers&) = delete;

  // Brings the widgets in line with the models (creates them on first use, or anew when the
  // form's controls changed). True when something changed.
  bool Refresh(TForm& form);
  bool Empty() const { return peers_.empty(); }

  // What a person did, waiting for the loop to hand it to the models.
  void Defer(std::function<void()> action) { pending_.push_back(std::move(action)); }
  // Runs the waiting actions (each may run a modal loop, during which more may come).
  void RunPending();

 private:
  void Build(TForm& form);
  Fl_Group& window_;
  std::vector<TControl*> built_;  // the controls the peers were made for, in order
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::function<void()>> pending_;
};

// The lines a memo shows on this desktop: wrapped by the toolkit at the memo's width, in its
// font, as the memo's peer wraps them.
std::vector<std::string> WrappedMemoLines(const TMemo& memo);

}  // namespace platform::desktop
