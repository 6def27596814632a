/*
 * Builds JSON text piece by piece in one string. Each value and key first goes through Comma,
 * which works out from a stack of open containers and the afterKey_ flag whether a separator is
 * due. The caller keeps the structure right: a key before each value in an object, and an End for
 * each Begin.
 */
#include "platform/base/json.h"

namespace platform {

void AppendJsonString(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  // Unsigned, or bytes from 0x80 up could be negative and pass for control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else if (c >= 0x80) {
          // Two bytes of UTF-8 for the Latin-1 character: 0xE9 becomes C3 A9.
          out.push_back(char(0xC0 | (c >> 6)));
          out.push_back(char(0x80 | (c & 0x3F)));
        } else {
          out.push_back(char(c));
        }
    }
  }
  out.push_back('"');
}

// For {"a":1,"b":2} the key "a" finds first_ true and writes no comma, its value clears afterKey_,
// and the key "b" writes the comma.
void JsonWriter::Comma() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  // Comes before the push, since the comma belongs to the enclosing container.
  Comma();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_.push_back('}');
  // Needs an open container: pop_back on an empty vector is undefined.
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  Comma();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  Comma();
  AppendJsonString(out_, key);
  out_.push_back(':');
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  Comma();
  AppendJsonString(out_, text);
  return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
  Comma();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  Comma();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  Comma();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
  // The text goes in unchecked and counts as one value for the commas.
  Comma();
  out_ += json;
  return *this;
}

}  // namespace platform
