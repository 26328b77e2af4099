#include "support/glob.hpp"

namespace tenquill::support {

namespace {

// Code points above the Unicode range stand for bytes that are not valid UTF-8, so
// such a byte matches only the same byte and never a real character.
constexpr char32_t kInvalidByteBase = 0x110000;

// Decodes the code point at `text[pos]`, advancing `pos` past it.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  }
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return kInvalidByteBase + lead;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return kInvalidByteBase + lead;
    }
    value = (value << 6) | (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return kInvalidByteBase + lead;
  }
  pos += length;
  return value;
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  GlobPattern glob;
  glob.source_ = std::string(pattern);
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    if (c == '*') {
      ++pos;
      // A run of stars matches what one star matches; keeping one keeps matching linear in the common case.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Kind::any_run)
        glob.tokens_.push_back(Token{Kind::any_run, false, 0, 0, 0});
      continue;
    }
    if (c == '?') {
      ++pos;
      glob.tokens_.push_back(Token{Kind::any_one, false, 0, 0, 0});
      continue;
    }
    if (c == '\\') {
      ++pos;
      if (pos == pattern.size()) return Error{"trailing backslash in glob pattern"};
      glob.tokens_.push_back(Token{Kind::literal, false, next_code_point(pattern, pos), 0, 0});
      continue;
    }
    if (c == '[') {
      std::size_t at = pos + 1;
      Token token{Kind::char_class, false, 0, 0, 0};
      if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        token.negated = true;
        ++at;
      }
      token.first = static_cast<std::uint32_t>(glob.ranges_.size());
      bool first_member = true;
      bool closed = false;
      while (at < pattern.size()) {
        // "]" right after the opening (and the negation) is a member, as in shells.
        if (pattern[at] == ']' && !first_member) {
          closed = true;
          ++at;
          break;
        }
        first_member = false;
        if (pattern[at] == '\\') {
          ++at;
          if (at == pattern.size()) return Error{"trailing backslash in glob pattern"};
        }
        const char32_t low = next_code_point(pattern, at);
        char32_t high = low;
        // "-" forms a range unless it is the last member before "]".
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
          ++at;
          if (pattern[at] == '\\') {
            ++at;
            if (at == pattern.size()) return Error{"trailing backslash in glob pattern"};
          }
          high = next_code_point(pattern, at);
          if (high < low) return Error{"invalid character range in glob pattern"};
        }
        glob.ranges_.push_back({low, high});
      }
      if (!closed) return Error{"unterminated character class in glob pattern"};
      token.count = static_cast<std::uint32_t>(glob.ranges_.size()) - token.first;
      glob.tokens_.push_back(token);
      pos = at;
      continue;
    }
    glob.tokens_.push_back(Token{Kind::literal, false, next_code_point(pattern, pos), 0, 0});
  }
  return glob;
}

bool GlobPattern::token_matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Kind::literal: return token.code_point == c;
    case Kind::any_one: return true;
    case Kind::char_class: {
      bool in_class = false;
      for (std::uint32_t i = token.first; i < token.first + token.count; ++i) {
        if (ranges_[i].low <= c && c <= ranges_[i].high) {
          in_class = true;
          break;
        }
      }
      return in_class != token.negated;
    }
    case Kind::any_run: break;
  }
  return false;
}

bool GlobPattern::matches(std::string_view text) const {
  // Every token but "*" consumes exactly one character, so on a mismatch it is enough
  // to let the most recent "*" swallow one more character and retry from there.
  std::size_t token = 0;
  std::size_t pos = 0;
  std::size_t star_token = tokens_.size();  // none yet
  std::size_t star_pos = 0;
  while (pos < text.size()) {
    if (token < tokens_.size() && tokens_[token].kind == Kind::any_run) {
      if (token + 1 == tokens_.size()) return true;  // a final "*" takes the rest, whatever it is
      star_token = token++;
      star_pos = pos;
      continue;
    }
    if (token < tokens_.size()) {
      std::size_t next = pos;
      const char32_t c = next_code_point(text, next);
      if (token_matches(tokens_[token], c)) {
        ++token;
        pos = next;
        continue;
      }
    }
    if (star_token == tokens_.size()) return false;
    token = star_token + 1;
    next_code_point(text, star_pos);
    pos = star_pos;
  }
  while (token < tokens_.size() && tokens_[token].kind == Kind::any_run) ++token;
  return token == tokens_.size();
}

}  // namespace tenquill::support
