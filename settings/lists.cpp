// The picture and sound lists of the settings dialog: adding and removing entries, each
// written into one slot of the configuration file at once.
#include "platform/forms/dialogs.h"
#include "platform/forms/inifiles.h"
#include "settings/form2.h"

TForm2::MediaList TForm2::Pictures() {
  return MediaList{config::kPictures, PictureSlots, PictureEntryCount, ListBox1,
                   settings_text::kNoPictures};
}

TForm2::MediaList TForm2::Sounds() {
  return MediaList{config::kSounds, SoundSlots, SoundEntryCount, ListBox2,
                   settings_text::kNoSounds};
}

bool TForm2::FitsInASlot(const std::string& path) {
  if (path.size() <= config::kMaxSlotText) return true;
  MessageDlg(settings_text::kPathTooLong, mtInformation, {mbOK}, 0);
  return false;
}

bool TForm2::AddEntry(MediaList list, const std::string& path) {
  // The lowest free slot by the dialog's own table, not by the file.
  int slot = 0;
  for (int n = 1; n <= config::kSlotCount && slot == 0; ++n)
    if (list.slots[size_t(n - 1)] == config::kEmptySlot) slot = n;
  if (slot == 0) {
    MessageDlg(settings_text::kListFull, mtConfirmation, {mbOK}, 0);
    return false;
  }
  TIniFile ini(ConfigPath);
  ini.WriteString(list.section, config::SlotKey(slot), path);  // a failure stops here
  list.slots[size_t(slot - 1)] = path;
  list.box->AddItem(path);
  ++list.count;
  list.box->SetItemIndex(0);
  return true;
}

bool TForm2::RemoveEntry(MediaList list) {
  if (list.count < 1) {
    MessageDlg(list.emptyMessage, mtInformation, {mbOK}, 0);
    return false;
  }
  if (MessageDlg(settings_text::kConfirmRemove, mtWarning, {mbOK, mbCancel}, 0) != mrOk)
    return false;
  const int index = list.box->ItemIndex();
  if (index < 0) return false;  // nothing highlighted, nothing to remove
  const std::string text = list.box->Items()[size_t(index)];
  // The slot is found in the file, which another program may have changed meanwhile.
  TIniFile ini(ConfigPath);
  for (int n = 1; n <= config::kSlotCount; ++n) {
    if (ini.ReadString(list.section, config::SlotKey(n), " ") != text) continue;
    ini.WriteString(list.section, config::SlotKey(n), config::kEmptySlot);
    list.slots[size_t(n - 1)] = config::kEmptySlot;
    list.box->DeleteItem(index);
    --list.count;
    list.box->SetItemIndex(0);
    return true;
  }
  MessageDlg(settings_text::kRemoveNotFound, mtError, {mbOK}, 0);
  return false;
}

void TForm2::DisableSoundChoice() {
  Radsndon->SetEnabled(false);
  Radsndof->SetEnabled(false);
}

void TForm2::Button2Click(TComponent*) {
  ReportingWriteFailures([this] {
    if (!OpenPictureDialog1->Execute() || OpenPictureDialog1->FileName.empty()) return;
    if (!FitsInASlot(OpenPictureDialog1->FileName)) return;
    AddEntry(Pictures(), OpenPictureDialog1->FileName);
  });
}

void TForm2::Button3Click(TComponent*) {
  ReportingWriteFailures([this] { RemoveEntry(Pictures()); });
}

void TForm2::cmdwavClick(TComponent*) {
  ReportingWriteFailures([this] {
    if (!OpenDialog1->Execute() || OpenDialog1->FileName.empty()) return;
    if (!FitsInASlot(OpenDialog1->FileName)) return;  // as if nothing had been chosen
    AddEntry(Sounds(), OpenDialog1->FileName);
    // Also when the list was full: a sound file was chosen.
    Radsndon->SetEnabled(true);
    Radsndof->SetEnabled(true);
  });
}

void TForm2::cmdwavdClick(TComponent*) {
  ReportingWriteFailures([this] {
    if (!RemoveEntry(Sounds())) return;
    if (SoundEntryCount <= 0) {
      SoundChoice.Show(false);
      DisableSoundChoice();
    }
  });
}
