// The invoke key: a per-process secret that proves a call comes from a page the shell
// prepared. 16 bytes from the system's random source, Z85-encoded into 20 characters,
// held in memory only. Immutable after creation; any thread.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tenquill::bridge {

class InvokeKey {
 public:
  static support::Result<InvokeKey> generate();
  static InvokeKey from_text_for_testing(std::string text) { return InvokeKey(std::move(text)); }

  const std::string& text() const { return text_; }
  // Compares in time independent of where the texts differ.
  bool matches(std::string_view candidate) const;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace tenquill::bridge
