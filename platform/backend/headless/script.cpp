/*
 * Turns the text of a headless script into a Script, line by line: an end line sets the finishing
 * time, answer lines queue replies by kind, and at lines become timed actions checked against a
 * table of argument counts. Words are peeled off the front of a view of the line, so each check
 * sees just what is left. The first malformed line stops the parse with its number, and nothing
 * parsed before it is returned.
 */
#include "platform/backend/headless/script.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/base/strings.h"

namespace platform::headless {

namespace {

// Splits off the next blank-separated word of `s`.
std::string NextWord(std::string_view& s) {
  s = TrimBlanks(s);
  size_t end = 0;
  while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
  std::string word(s.substr(0, end));
  // The remainder is trimmed too, so an empty view tells the caller that no words are left.
  s = TrimBlanks(s.substr(end));
  return word;
}

bool ParseNumber(const std::string& word, std::int64_t* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it on success, so it is zeroed
  // first. Base 0 reads 0x10 as 16 and 010 as 8; a word such as 250ms fails because the number
  // stops before its end.
  errno = 0;
  long long v = std::strtoll(word.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// How many fixed words each action takes before its free text (-1: no free text).
struct VerbShape {
  int minWords;
  int maxWords;
  bool freeText;  // the last argument runs to the end of the line
};

const std::map<std::string, VerbShape>& Shapes() {
  static const std::map<std::string, VerbShape> shapes = {
      {"key", {2, 4, false}},    {"button", {4, 4, false}}, {"dblclick", {3, 3, false}},
      {"move", {2, 2, false}},   {"wheel", {1, 1, false}},  {"click", {0, 0, true}},
      {"scroll", {2, 2, false}}, {"select", {2, 2, false}}, {"type", {1, 1, true}},
      {"close", {0, 0, true}},   {"delete", {0, 0, true}},  {"snapshot", {0, 0, true}},
      {"dump", {0, 0, false}},
  };
  return shapes;
}

}  // namespace

std::optional<Script> ParseScript(const std::string& text, std::string* error) {
  Script script;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  for (auto rawLine : SplitAny(text, "\n")) {
    ++lineNo;
    std::string_view line = TrimBlanks(rawLine);
    if (line.empty() || line[0] == '#') continue;
    std::string first = NextWord(line);
    if (first == "end") {
      std::int64_t ms = 0;
      // The time is taken off before line.empty() is tested, so trailing words are rejected. A
      // later end line replaces an earlier one.
      if (!ParseNumber(NextWord(line), &ms) || ms < 0 || !line.empty())
        return fail("end takes one time in ms");
      script.endAt = ms;
      continue;
    }
    if (first == "answer") {
      std::string kind = NextWord(line);
      static const std::set<std::string> kinds = {"message", "file", "password", "newpassword"};
      if (!kinds.count(kind)) return fail("unknown answer kind '" + kind + "'");
      // A password may be empty; every other answer needs its value.
      if (line.empty() && kind != "password" && kind != "newpassword")
        return fail("answer " + kind + " needs a value");
      // Blanks inside the answer are kept, and a bare "answer password" queues an empty string.
      script.answers[kind].push_back(std::string(line));
      continue;
    }
    if (first != "at") return fail("unknown line '" + first + "'");
    ScriptAction action;
    action.line = lineNo;
    if (!ParseNumber(NextWord(line), &action.at) || action.at < 0)
      return fail("at needs a time in ms");
    action.verb = NextWord(line);
    auto shape = Shapes().find(action.verb);
    if (shape == Shapes().end()) return fail("unknown action '" + action.verb + "'");
    const VerbShape& s = shape->second;
    // For example, "at 500 type Edit1 hello world" gives the single word Edit1 and the rest "hello
    // world".
    if (s.freeText) {
      for (int i = 0; i < s.minWords; ++i) {
        std::string w = NextWord(line);
        if (w.empty()) return fail(action.verb + " needs more arguments");
        action.words.push_back(w);
      }
      if (line.empty()) return fail(action.verb + " needs an argument");
      action.rest = std::string(line);
    } else {
      while (!line.empty()) action.words.push_back(NextWord(line));
      if (int(action.words.size()) < s.minWords || int(action.words.size()) > s.maxWords)
        return fail("wrong number of arguments for " + action.verb);
    }
    script.actions.push_back(std::move(action));
  }
  // Lines may come in any time order: actions at 500, 200 and 500 become 200, then the two at 500
  // as written.
  std::stable_sort(script.actions.begin(), script.actions.end(),
                   [](const ScriptAction& a, const ScriptAction& b) { return a.at < b.at; });
  return script;
}

}  // namespace platform::headless
