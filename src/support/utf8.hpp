// UTF-8 validation and lossy repair.
#pragma once

#include <string>
#include <string_view>

namespace tenquill::support {

bool is_valid_utf8(std::string_view text);

// The length of the valid UTF-8 sequence that starts at `text[pos]`, or 0 when none does.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// The text with every maximal invalid subsequence replaced by U+FFFD, the way the
// Encoding Standard's UTF-8 decoder does.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tenquill::support
