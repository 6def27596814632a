// The form library's component: ownership and names, the dump of a component for the trace,
// what a scripted person can do to one, and the messages a component receives through the
// loop by its handle.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/json.h"
#include "platform/win32/types.h"

class TForm;
class TComponent;
using TNotifyEvent = std::function<void(TComponent* sender)>;

// A component is owned by the component it was made with (nullptr: by no one): it is freed with
// its owner, and one freed first leaves its owner's list, so an owner pointer never dangles.
class TComponent {
 public:
  TComponent(TComponent* owner, std::string name);
  // Frees what it still owns, then leaves its owner.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  TComponent* FindComponent(const std::string& name) const;

  // The form this component belongs to (itself for a form).
  TForm* OwningForm() const;

  virtual const char* Kind() const { return "TComponent"; }
  // Writes the dump object of this component ({"name":..,"kind":..,...}); false when it has
  // nothing to show (non-visual components without state of interest).
  virtual bool Dump(platform::JsonWriter& w) const;
  // A person's click on it, as a script's `click` action makes it. False when it has no click.
  virtual bool Click() { return false; }
  // What a person does to the controls that take it (a script's `scroll`, `select` and
  // `type`): drags a scroll bar's thumb to `position`, highlights entry `index`, replaces the
  // whole text ("\n" separating lines). False when the component takes no such action.
  virtual bool Scroll(int /*position*/) { return false; }
  virtual bool Select(int /*index*/) { return false; }
  virtual bool Type(const std::string& /*text*/) { return false; }

 protected:
  // Frees every component it owns, the last made first.
  void DestroyComponents();

 private:
  std::string name_;
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

// Something that receives messages through the loop by its handle.
class TMessageTarget {
 public:
  virtual ~TMessageTarget() = default;
  virtual void WndProc(MSG& msg) = 0;
};
