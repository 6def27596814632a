// A text that must not outlive its use: its bytes are wiped when it goes away.
#pragma once

#include <string.h>

#include <string>
#include <utility>

namespace platform {

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string text) : text_(std::move(text)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }
  SecretString& operator=(SecretString&& other) noexcept {
    Wipe();
    text_ = std::move(other.text_);
    other.Wipe();
    return *this;
  }
  ~SecretString() { Wipe(); }

  const std::string& View() const { return text_; }
  bool Empty() const { return text_.empty(); }

 private:
  void Wipe() {
    if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
    text_.clear();
  }
  std::string text_;
};

}  // namespace platform
