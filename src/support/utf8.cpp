/*
 * Validation and repair share one scanner that measures the sequence at a position, so they agree
 * on what counts as valid. Validation stops at the first bad sequence, while repair copies good
 * ones and replaces bad ones until the input ends.
 */
#include "support/utf8.hpp"

#include <cstdint>

namespace tenquill::support {
namespace {

// Length of the valid sequence starting at `i`, or 0 with `consumed` set to the
// length of the maximal invalid subpart to replace.
std::size_t valid_sequence(std::string_view text, std::size_t i, std::size_t& consumed) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char lead = byte(i);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Narrowed second-byte ranges refuse overlong forms (E0 80 80), surrogates (ED A0 80 would be
    // U+D800) and values above U+10FFFF (F4 90 80 80).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return 0;
    unsigned char next = byte(i + k);
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
    // Counts only accepted bytes: E2 82 41 leaves 2, so 41 is scanned again as a lead byte.
    consumed = k + 1;
  }
  return length;
}

}  // namespace

// `pos` must be below `text.size()`, since the lead byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  std::size_t consumed = 0;
  return valid_sequence(text, pos, consumed);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t consumed = 0;
    std::size_t length = valid_sequence(text, i, consumed);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    std::size_t length = valid_sequence(bytes, i, consumed);
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      // At least 1, so the loop advances.
      i += consumed;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace tenquill::support
