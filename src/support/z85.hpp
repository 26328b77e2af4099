// Z85, the Base-85 text encoding of byte strings whose length is a multiple of four.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tenquill::support {

// Fails when the length is not a multiple of four.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// Fails when the length is not a multiple of five or a character is outside the alphabet.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace tenquill::support
