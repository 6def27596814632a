// The trace: JSON Lines, one record a line, written as things happen (VISTA_TRACE). Every
// record carries the time "t" (virtual ms in headless runs) and the event name "ev".
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/json.h"

namespace platform {

class Trace {
 public:
  using Clock = std::function<std::int64_t()>;

  // An empty path writes nothing.
  explicit Trace(const std::string& path);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  void SetClock(Clock clock) { clock_ = std::move(clock); }
  bool Enabled() const { return file_ != nullptr; }

  // Writes {"t":..,"ev":ev, <fields>}. `fields` adds keys with JsonWriter::Field/Key.
  void Record(std::string_view ev, const std::function<void(JsonWriter&)>& fields = {});
  void Flush();
  // Writes nothing more: the run has said its last record.
  void Close();

 private:
  std::FILE* file_ = nullptr;
  Clock clock_;
};

}  // namespace platform
