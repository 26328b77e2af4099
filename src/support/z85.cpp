#include "support/z85.hpp"

#include <array>

namespace tenquill::support {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int, 256> make_decoder() {
  std::array<int, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr std::array<int, 256> kDecoder = make_decoder();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return Error{"Z85 input length must be a multiple of 4"};
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char block[5];
    // Filled from the back, because the remainder gives the lowest digit first: bytes 00 00 00 56
    // are 86, or 1 * 85 + 1, and become 00011.
    for (int j = 4; j >= 0; --j) {
      block[j] = kAlphabet[value % 85];
      value /= 85;
    }
    text.append(block, 5);
  }
  return text;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return Error{"Z85 text length must be a multiple of 5"};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t value = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      int digit = kDecoder[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return Error{"invalid Z85 character"};
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    // Five digits reach 85^5 - 1 = 4437053124, which is past 32 bits, so ##### is refused; the
    // 64-bit value holds it without wrapping.
    if (value > 0xFFFFFFFFu) return Error{"Z85 block out of range"};
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return bytes;
}

}  // namespace tenquill::support
