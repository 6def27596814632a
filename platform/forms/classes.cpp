/*
 * Keeps the ownership tree of components. A component enters its owner's list when made; when
 * destroyed it first frees what it owns, then leaves that list. Names are looked up among direct
 * children, while the form is found by walking up the owners.
 */
#include "platform/forms/classes.h"

#include <algorithm>

#include "platform/base/trace.h"
#include "platform/forms/forms.h"
#include "platform/run/run.h"

using platform::JsonWriter;

// ---------------------------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* owner, std::string name)
    : name_(std::move(name)), owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Must come first: each owned component reaches back into this object's list as it is destroyed.
  DestroyComponents();
  if (owner_) {
    auto& list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TComponent::DestroyComponents() {
  // Each one leaves the list as it goes.
  while (!components_.empty()) delete components_.back();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  for (TComponent* c : components_)
    if (c->Name() == name) return c;
  return nullptr;
}

TForm* TComponent::OwningForm() const {
  const TComponent* c = this;
  // Starts at the component itself, so a form finds itself before any owner.
  while (c) {
    if (auto* f = dynamic_cast<const TForm*>(c)) return const_cast<TForm*>(f);
    c = c->Owner();
  }
  return nullptr;
}

bool TComponent::Dump(JsonWriter&) const {
  return false;
}
