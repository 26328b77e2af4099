#include "bridge/invoke_key.hpp"

#include <array>
#include <cstdint>

#include "platform/posix/secure_random.hpp"
#include "support/z85.hpp"

namespace tenquill::bridge {

support::Result<InvokeKey> InvokeKey::generate() {
  // Z85 turns each 4 bytes into 5 characters, so 16 bytes give a text of 20.
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = platform::fill_secure_random(bytes); !filled) {
    return support::Error{"failed to obtain the invoke key: " + filled.error().message, filled.error().os_error};
  }
  auto text = support::z85_encode(bytes);
  bytes.fill(0);
  if (!text) return std::move(text).take_error();
  return InvokeKey(std::move(text).value());
}

bool InvokeKey::matches(std::string_view candidate) const {
  // The length is not secret (always 20); the content is compared without early exit.
  if (candidate.size() != text_.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    // A bit once set stays set, so a single differing byte keeps the result nonzero: a against b
    // leaves 3.
    difference |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
  }
  return difference == 0;
}

}  // namespace tenquill::bridge
