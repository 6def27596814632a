// The scripted person of a headless run: timed actions, answers for dialogs, and the end.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::headless {

struct ScriptAction {
  std::int64_t at = 0;
  std::string verb;                // "key", "button", "dblclick", "move", "wheel", "click", ...
  std::vector<std::string> words;  // the words after the verb
  std::string rest;                // everything after the verb's fixed words (paths, texts)
  int line = 0;
};

struct Script {
  std::vector<ScriptAction> actions;  // sorted by time, file order kept for equal times
  std::map<std::string, std::deque<std::string>> answers;  // kind -> answers in file order
  std::int64_t endAt = 3600000;
};

// Parses a script; on a malformed line returns nullopt and describes it in `error`.
std::optional<Script> ParseScript(const std::string& text, std::string* error);

}  // namespace platform::headless
