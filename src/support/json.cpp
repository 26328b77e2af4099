#include "support/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tenquill::support {

namespace {

// The deepest nesting of arrays and objects in a JSON text, strings skipped. The reader
// itself takes any depth, but copying, comparing and writing a value recurse once per
// level, so a deep enough value from a page would exhaust the stack of whichever
// thread touched it next.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Where a text stops being JSON, by line and column (both from 1), as the reader's
// message: "invalid JSON at line 1, column 6", or "invalid JSON: the text ends early".
// `byte` is the reader's 1-based position of the offending character.
std::string invalid_json_text(std::string_view text, std::size_t byte) {
  if (byte == 0 || byte > text.size()) return "invalid JSON: the text ends early";
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i + 1 < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool is_json_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A checking reader that builds nothing: it takes exactly the texts the tree reader
// takes (RFC 8259, strings of well-formed UTF-8 with paired surrogate escapes, numbers
// that are finite as doubles), so that text it passed can be handed on as it is.
class Scanner {
 public:
  Scanner(std::string_view text, std::size_t max_depth)
      : at_(reinterpret_cast<const unsigned char*>(text.data())), end_(at_ + text.size()), max_depth_(max_depth) {}

  // One value at `depth` (the number of arrays and objects around it), white space
  // before it skipped.
  bool value(std::size_t depth) {
    skip_space();
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': return object(depth, nullptr);
      case '[': return array(depth);
      case '"': return string();
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  // An object at `depth`, its members collected when `members` is given.
  bool object(std::size_t depth, std::vector<JsonMemberText>* members) {
    if (depth + 1 > max_depth_) return false;
    ++at_;  // '{'
    skip_space();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skip_space();
      const unsigned char* key = at_;
      if (at_ == end_ || *at_ != '"' || !string()) return false;
      std::string_view key_text = text_of(key, at_);
      skip_space();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      skip_space();
      const unsigned char* value_start = at_;
      if (!value(depth + 1)) return false;
      if (members != nullptr) members->push_back({key_text, text_of(value_start, at_)});
      skip_space();
      if (at_ == end_) return false;
      if (*at_ == ',') {
        ++at_;
        continue;
      }
      if (*at_ != '}') return false;
      ++at_;
      return true;
    }
  }

  void skip_space() {
    while (at_ != end_ && is_json_space(*at_)) ++at_;
  }
  bool at_end() const { return at_ == end_; }
  bool starts_object() const { return at_ != end_ && *at_ == '{'; }

 private:
  static std::string_view text_of(const unsigned char* from, const unsigned char* to) {
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
  }

  bool array(std::size_t depth) {
    if (depth + 1 > max_depth_) return false;
    ++at_;  // '['
    skip_space();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      if (!value(depth + 1)) return false;
      skip_space();
      if (at_ == end_) return false;
      if (*at_ == ',') {
        ++at_;
        continue;
      }
      if (*at_ != ']') return false;
      ++at_;
      return true;
    }
  }

  bool word(std::string_view expected) {
    if (static_cast<std::size_t>(end_ - at_) < expected.size() ||
        std::memcmp(at_, expected.data(), expected.size()) != 0) {
      return false;
    }
    at_ += expected.size();
    return true;
  }

  int hex4() {
    if (end_ - at_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = *at_++;
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  // One UTF-8 sequence of two to four bytes, as RFC 3629 allows it.
  bool utf8_sequence() {
    auto in = [this](std::size_t offset, unsigned char low, unsigned char high) {
      return at_ + offset < end_ && at_[offset] >= low && at_[offset] <= high;
    };
    unsigned char lead = *at_;
    std::size_t length = 0;
    bool valid = false;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      valid = in(1, 0x80, 0xBF);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      valid = in(1, low, high) && in(2, 0x80, 0xBF);
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      valid = in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF);
    }
    if (!valid) return false;
    at_ += length;
    return true;
  }

  bool string() {
    ++at_;  // '"'
    for (;;) {
      while (at_ != end_ && *at_ >= 0x20 && *at_ < 0x80 && *at_ != '"' && *at_ != '\\') ++at_;
      if (at_ == end_) return false;
      unsigned char c = *at_;
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8_sequence()) return false;
        continue;
      }
      ++at_;  // the backslash
      if (at_ == end_) return false;
      switch (*at_++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': break;
        case 'u': {
          int unit = hex4();
          if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!word("\\u")) return false;
            int low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
          }
          break;
        }
        default: return false;
      }
    }
  }

  bool digits() {
    if (at_ == end_ || !is_digit(*at_)) return false;
    while (at_ != end_ && is_digit(*at_)) ++at_;
    return true;
  }

  bool number() {
    const unsigned char* start = at_;
    if (*at_ == '-') ++at_;
    if (at_ == end_) return false;
    if (*at_ == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    const unsigned char* integer_end = at_;
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      if (!digits()) return false;
    }
    bool exponent = false;
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (!digits()) return false;
      exponent = true;
    }
    // Without an exponent only a number of more than 308 integer digits exceeds the
    // largest double; the reader refuses one that does.
    if (!exponent && integer_end - start <= 300) return true;
    return finite_double(start, integer_end);
  }

  bool finite_double(const unsigned char* start, const unsigned char* integer_end) const {
    double value = 0;
    const char* first = reinterpret_cast<const char*>(start);
    auto [end, code] = std::from_chars(first, reinterpret_cast<const char*>(at_), value);
    if (code == std::errc{}) return std::isfinite(value);
    if (code != std::errc::result_out_of_range) return false;
    // Out of range: too large (refused) or too small (read as zero or a subnormal). The
    // decimal magnitude tells which: significant integer digits, or the zeros after the
    // point, plus the exponent.
    const unsigned char* digit = *start == '-' ? start + 1 : start;
    while (digit != integer_end && *digit == '0') ++digit;
    long long magnitude = integer_end - digit;
    if (magnitude == 0 && integer_end != at_ && *integer_end == '.') {
      const unsigned char* fraction = integer_end + 1;
      while (fraction != at_ && *fraction == '0') {
        ++fraction;
        --magnitude;
      }
    }
    const unsigned char* mark = integer_end;
    while (mark != at_ && *mark != 'e' && *mark != 'E') ++mark;
    long long power = 0;
    bool negative = false;
    if (mark != at_) {
      ++mark;
      if (*mark == '+' || *mark == '-') negative = *mark++ == '-';
      for (; mark != at_ && power < 1000000000; ++mark) power = power * 10 + (*mark - '0');
    }
    return magnitude + (negative ? -power : power) <= 0;
  }

  const unsigned char* at_;
  const unsigned char* end_;
  std::size_t max_depth_;
};

// The reader skips a byte-order mark at the start of a text.
std::string_view without_bom(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

}  // namespace

std::optional<std::vector<JsonMemberText>> scan_json_members(std::string_view text, std::size_t max_depth) {
  Scanner scanner(without_bom(text), max_depth);
  scanner.skip_space();
  if (!scanner.starts_object()) return std::nullopt;
  std::vector<JsonMemberText> members;
  if (!scanner.object(0, &members)) return std::nullopt;
  scanner.skip_space();
  if (!scanner.at_end()) return std::nullopt;
  return members;
}

bool is_json_text(std::string_view text, std::size_t max_depth) {
  Scanner scanner(without_bom(text), max_depth);
  if (!scanner.value(0)) return false;
  scanner.skip_space();
  return scanner.at_end();
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  // The reader takes a NUL byte for the end of the text and would read "{}\0junk" as
  // "{}"; JSON has no place for one, even inside a string.
  if (text.find('\0') != std::string_view::npos) return Error{"JSON text holds a NUL byte"};
  if (nesting_depth(text) > max_depth) {
    return Error{"JSON nested deeper than " + std::to_string(max_depth) + " levels"};
  }
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    // Parse again with exceptions only to learn where the text went wrong; the
    // library's own message names its exception classes and stays here.
    try {
      [[maybe_unused]] Json unreachable = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& failure) {
      return Error{invalid_json_text(text, failure.byte)};
    } catch (const Json::exception&) {}
    return Error{"invalid JSON"};
  }
  return value;
}

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string json_string_literal(std::string_view text) { return to_json_text(Json(std::string(text))); }

}  // namespace tenquill::support
