/*
 * Reads filter strings into pattern choices and runs the open dialog. Execute takes the chooser's
 * UTF-8 path, converts it to the code page, records the answer and then either stores it in
 * FileName or refuses it with a message box.
 */
#include "platform/forms/filedialogs.h"

#include "platform/base/codepage.h"
#include "platform/base/strings.h"
#include "platform/base/trace.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/ports.h"
#include "platform/run/run.h"

using platform::JsonWriter;

std::vector<TFileFilterChoice> ParseFileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty pieces are kept so that descriptions and pattern lists stay in step: "a||b|*.b" splits
  // into "a", "", "b" and "*.b", which leaves one choice, "b".
  for (;;) {
    size_t bar = filter.find('|', start);
    parts.push_back(
        filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<TFileFilterChoice> choices;
  // Stepping by pairs leaves out a last description without a partner. An empty filter gives a
  // single empty piece and so no choices.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    TFileFilterChoice choice;
    choice.description = parts[i];
    for (auto pattern : platform::SplitAny(parts[i + 1], ";")) {
      pattern = platform::TrimBlanks(pattern);
      if (!pattern.empty()) choice.patterns.emplace_back(pattern);
    }
    if (!choice.patterns.empty()) choices.push_back(std::move(choice));
  }
  return choices;
}

std::string UnusableNameText(const std::string& shownPath) {
  return "The name of the file you chose cannot be used: \"" + shownPath +
         "\" has characters (shown as ?) outside the Western European character set that this "
         "program keeps file names in. Please rename the file or its folder, then choose it "
         "again.";
}

bool TOpenDialog::Execute() {
  auto& run = platform::CurrentRun();
  // The port names the file as the Linux file system spells it; the programs keep paths in
  // their code page, whole or not at all.
  const auto spelled = run.FileChooser().ChooseFile(Title.empty() ? "Open" : Title, Filter);
  const std::optional<std::string> chosen =
      spelled ? platform::ExactAnsiFromUtf8(*spelled) : std::nullopt;
  // Written before the refusal box opens, so the chooser's record precedes the box's. A cancel and
  // a refusal both answer null; the "refused" field tells them apart.
  run.GetTrace().Record("filechooser", [&](JsonWriter& w) {
    w.Field("name", Name());
    w.Field("kind", Kind());
    w.Field("filter", Filter);
    w.Key("answer");
    if (chosen)
      w.String(*chosen);
    else
      w.Null();
    if (spelled && !chosen) w.Field("refused", platform::ShownAnsiFromUtf8(*spelled));
  });
  if (spelled && !chosen) {
    MessageDlg(UnusableNameText(platform::ShownAnsiFromUtf8(*spelled)), mtInformation, {mbOK}, 0);
    return false;  // as if nothing had been chosen
  }
  if (!chosen) return false;
  // Reached only with an exact conversion; the earlier returns leave the previous FileName in
  // place.
  FileName = *chosen;
  return true;
}

bool TOpenDialog::Dump(JsonWriter& w) const {
  w.BeginObject();
  w.Field("name", Name());
  w.Field("kind", Kind());
  w.Field("filter", Filter);
  w.Field("fileName", FileName);
  w.EndObject();
  return true;
}
