// One radio group of the settings dialog as a table of its choices and their buttons, used both
// to show a stored choice and to tell which one is selected.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/forms/stdctrls.h"

template <typename Choice>
class RadioGroup {
 public:
  struct Row {
    Choice choice;
    TRadioButton* button;
  };

  RadioGroup() = default;
  // The last row is the group's last choice: what a group with nothing selected stands for.
  RadioGroup(std::initializer_list<Row> rows) : rows_(rows) {}

  // Selects the choice's button.
  void Show(Choice choice) const {
    for (const Row& row : rows_)
      if (row.choice == choice) {
        row.button->SetChecked(true);
        return;
      }
  }

  // The selected choice; the last one when nothing is selected (only after the file could not
  // be created), as a reader takes a value it does not know.
  Choice Chosen() const {
    for (const Row& row : rows_)
      if (row.button->Checked()) return row.choice;
    return rows_.back().choice;
  }

 private:
  std::vector<Row> rows_;
};
