/*
 * Builds each record whole in memory, writes it in one call and flushes at once, so the records
 * made so far are in the file even if the process later ends abruptly.
 */
#include "platform/base/trace.h"

namespace platform {

Trace::Trace(const std::string& path) {
  if (!path.empty()) file_ = std::fopen(path.c_str(), "we");
}

Trace::~Trace() {
  if (file_) std::fclose(file_);
}

void Trace::Record(std::string_view ev, const std::function<void(JsonWriter&)>& fields) {
  if (!file_) return;
  JsonWriter w;
  w.BeginObject();
  // Without a clock the time is 0.
  w.Field("t", clock_ ? clock_() : std::int64_t(0));
  w.Field("ev", ev);
  if (fields) fields(w);
  w.EndObject();
  std::string line = w.Take();
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void Trace::Flush() {
  if (file_) std::fflush(file_);
}

void Trace::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace platform
