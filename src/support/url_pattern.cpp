#include "support/url_pattern.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <regex>

#include "support/ascii.hpp"

namespace tenquill::support {

// A component compiled twice over: the regular expression the standard defines, and,
// when the component has no regular-expression group and no modifier (fixed text,
// named groups and wildcards only, as nearly every pattern is), a list of items that a
// small backtracking matcher walks with the same results, faster and without
// std::regex's recursion per input character.
struct UrlPattern::Component {
  // any_run stands for ".*" and takes as much as it can; segment_run takes as little as it can, at
  // least one character and no delimiter. Both have to choose the ranges the regular expression
  // would choose, or the two matchers would report different groups.
  enum class ItemKind { literal, any_run, segment_run };
  struct Item {
    ItemKind kind;
    std::string text;  // for literal
  };

  // The pattern written back from its parts, which the accessors return. It can differ from the
  // text passed in: "(.*)" comes back as "*".
  std::string pattern;
  std::string regex_source;
  std::regex regex;
  // Entry g names capture g + 1 of the regular expression and wildcard g of the item list,
  // counting from 0. Both matchers fill the groups by this index, so a part that captures must add
  // exactly one name.
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
  // Absent when a part has a modifier or its own regular expression. An empty list is something
  // else: it comes from an empty pattern and matches the empty input alone.
  std::optional<std::vector<Item>> items;
  std::string delimiter;  // what a segment run stops at; empty for none
  bool ignore_case = false;

  // Whether `input` matches; when `groups` is given it receives each group's range.
  bool matches(std::string_view input, std::vector<std::optional<std::pair<std::size_t, std::size_t>>>* groups,
               bool regex_only = false) const;

 private:
  // `failed` remembers (item, position) pairs that cannot match, which keeps patterns with
  // several wildcards polynomial instead of exponential.
  bool match_items(std::size_t item, std::string_view input, std::size_t pos, std::size_t group,
                   std::vector<std::optional<std::pair<std::size_t, std::size_t>>>* groups,
                   std::vector<bool>* failed) const;
  // Tries one item at `pos` and hands the rest of the list back to match_items, which holds the
  // end-of-list test and the memory of failures.
  bool match_item(std::size_t item, std::string_view input, std::size_t pos, std::size_t group,
                  std::vector<std::optional<std::pair<std::size_t, std::size_t>>>* groups,
                  std::vector<bool>* failed) const;

 public:
  // Decides whether `matches` allocates the `failed` table, which pays off from two wildcards on.
  std::size_t wildcard_count = 0;
};

namespace {

// ---- Text helpers ------------------------------------------------------------------

// Decodes the UTF-8 code point at `text[pos]`; a byte outside valid UTF-8 reads as U+FFFD.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  length = 1;
  if (lead < 0x80) return lead;
  // A continuation byte in the lead position gives 0. On each early return with U+FFFD `length` is
  // still 1, so the caller steps over one bad byte and decodes again from the next.
  std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (expected == 0 || pos + expected > text.size()) return 0xFFFD;
  // The mask keeps the payload bits of the lead byte. For 0xC3 0xA9 the length is 2, the mask 0x1F
  // leaves 3, and adding the six bits 0x29 gives 0xE9.
  char32_t value = lead & (0x7F >> expected);
  for (std::size_t i = 1; i < expected; ++i) {
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    value = (value << 6) | (c & 0x3F);
  }
  length = expected;
  return value;
}

// A name cannot start with a digit. The parser relies on this: it names unnamed groups "0", "1"
// and so on, and these can never clash with a name from the pattern.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (first) return c == '$' || c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == '$' || c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Makes text literal inside a regular expression; "a.b" becomes "a\.b", which no longer matches
// "axb".
std::string escape_regexp_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Makes text literal inside a pattern string. The set differs from the one above: it has ":"
// because that starts a name, and leaves out "." and "/", which mean nothing special to the
// tokenizer.
std::string escape_pattern_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

Error type_error(std::string message) { return Error{std::move(message)}; }

// ---- Tokenizer -----------------------------------------------------------------------

enum class TokenType {
  open,
  close,
  regexp,
  name,
  character,
  escaped_character,
  other_modifier,
  asterisk,
  end,
  invalid
};

// `value` is what the token stands for, not its source: "id" for ":id", "a" for "\a", the inside
// of the parentheses for a group. `index` keeps the source position, from which
// ConstructorStringParser cuts the original text again.
struct Token {
  TokenType type;
  std::size_t index;  // where the token starts in the input
  std::string value;
};

// Strict is for the text of one component. Lenient is for a whole constructor string, where a ":"
// or "(" that begins nothing valid may still be a plain delimiter.
enum class TokenizePolicy { strict, lenient };

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  auto code_point_at = [&](std::size_t pos, std::size_t& length) { return decode_at(input, pos, length); };
  // The token is stamped with the current `index` before `index` moves on to `next`, so a token
  // must be added before anything else advances the scan.
  auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_length) {
    tokens.push_back(Token{type, index, std::string(input.substr(value_pos, value_length))});
    index = next;
  };
  // In lenient mode an error becomes an invalid token; in strict mode it fails.
  std::optional<Error> failure;
  // In strict mode this records the failure and leaves `index` where it was, so the loop has to
  // test `failure` before its next round or it would read the same character forever.
  auto error = [&](std::size_t next, std::size_t value_pos, const char* message) {
    if (policy == TokenizePolicy::strict) {
      failure = type_error(message);
      return;
    }
    add(TokenType::invalid, next, value_pos, next - value_pos);
  };
  while (index < input.size()) {
    std::size_t length = 0;
    const char32_t c = code_point_at(index, length);
    const std::size_t next = index + length;
    if (c == '*') {
      add(TokenType::asterisk, next, index, length);
    } else if (c == '+' || c == '?') {
      add(TokenType::other_modifier, next, index, length);
    } else if (c == '\\') {
      if (next == input.size()) {
        error(next, index, "Invalid pattern: a backslash ends the pattern");
      } else {
        // The escape covers a whole code point, so a multi-byte character after the backslash is
        // not split.
        std::size_t escaped_length = 0;
        code_point_at(next, escaped_length);
        add(TokenType::escaped_character, next + escaped_length, next, escaped_length);
      }
    } else if (c == '{') {
      add(TokenType::open, next, index, length);
    } else if (c == '}') {
      add(TokenType::close, next, index, length);
    } else if (c == ':') {
      std::size_t name_position = next;
      const std::size_t name_start = name_position;
      // The name runs as far as valid code points go: ":idx" is the group "idx", not "id" followed
      // by "x". Separating the two takes braces or an escape.
      while (name_position < input.size()) {
        std::size_t name_length = 0;
        const char32_t name_c = code_point_at(name_position, name_length);
        if (!is_valid_name_code_point(name_c, name_position == name_start)) break;
        name_position += name_length;
      }
      if (name_position <= name_start) {
        error(name_start, index, "Invalid pattern: a \":\" is not followed by a group name");
      } else {
        add(TokenType::name, name_position, name_start, name_position - name_start);
      }
    } else if (c == '(') {
      // Depth counts nested parentheses, so the group ends at its own ")" and not at the first
      // one: "(a(?:b)c)" is one token.
      int depth = 1;
      std::size_t regexp_position = next;
      const std::size_t regexp_start = regexp_position;
      bool failed = false;
      while (regexp_position < input.size()) {
        const auto rc = static_cast<unsigned char>(input[regexp_position]);
        if (rc > 0x7F) {
          error(regexp_start, index, "Invalid pattern: a regular expression group holds a non-ASCII character");
          failed = true;
          break;
        }
        // generate_regexp puts the value between "(" and ")"; a leading "?" would turn that into
        // "(?", which does not capture, and the numbers of the later groups would shift.
        if (regexp_position == regexp_start && rc == '?') {
          error(regexp_start, index, "Invalid pattern: a regular expression group starts with \"?\"");
          failed = true;
          break;
        }
        if (rc == '\\') {
          if (regexp_position == input.size() - 1) {
            error(regexp_start, index, "Invalid pattern: a regular expression group ends with a backslash");
            failed = true;
            break;
          }
          if (static_cast<unsigned char>(input[regexp_position + 1]) > 0x7F) {
            error(regexp_start, index, "Invalid pattern: a regular expression group holds a non-ASCII character");
            failed = true;
            break;
          }
          // Stepping over both characters keeps an escaped "\)" or "\(" from changing the depth.
          regexp_position += 2;
          continue;
        }
        if (rc == ')') {
          --depth;
          if (depth == 0) {
            ++regexp_position;
            break;
          }
        } else if (rc == '(') {
          ++depth;
          // Nested groups must open with "(?" because a further capture would break the rule that
          // capture g + 1 belongs to name g.
          if (regexp_position == input.size() - 1 || input[regexp_position + 1] != '?') {
            error(regexp_start, index, "Invalid pattern: a regular expression group holds a capturing group");
            failed = true;
            break;
          }
        }
        ++regexp_position;
      }
      if (failure) return *failure;
      // Lenient mode gets here with an invalid token for the "(" alone and `index` just behind it,
      // so what follows is tokenized as ordinary pattern text.
      if (failed) continue;
      if (depth != 0) {
        error(regexp_start, index, "Invalid pattern: a regular expression group is not closed");
      } else if (regexp_position - regexp_start - 1 == 0) {
        error(regexp_start, index, "Invalid pattern: a regular expression group is empty");
      } else {
        // The 1 taken off is the closing parenthesis. For "(\d+)" at the start of the input, the
        // start is 1 and the position after the ")" is 5, which leaves 3 characters, "\d+".
        add(TokenType::regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
      }
    } else {
      add(TokenType::character, next, index, length);
    }
    if (failure) return *failure;
  }
  // The end token carries the input's length as its index, which lets ConstructorStringParser cut
  // the last component with the same subtraction as the others.
  tokens.push_back(Token{TokenType::end, index, {}});
  return tokens;
}

// ---- Pattern parser ------------------------------------------------------------------

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

// `value` is the literal text of fixed text and the source of a regexp part, and is empty for the
// two wildcard types. `name` is empty for fixed text, and a group always has one.
struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// `delimiter` is what a plain named group may not cross. `prefix` is the one character that,
// standing right before a group, becomes part of it.
struct ComponentOptions {
  std::string delimiter;
  std::string prefix;
  bool ignore_case = false;
};

const ComponentOptions kDefaultOptions{"", "", false};
// Groups stop at ".", but a "." before a group stays fixed text, since there is no prefix
// character: ":sub.example.com" takes exactly one label.
const ComponentOptions kHostnameOptions{".", "", false};
// With "/" as the prefix, "/:id?" becomes "(?:\/([^\/]+?))?", so the slash is optional together
// with the group and the pattern also matches when both are missing.
const ComponentOptions kPathnameOptions{"/", "/", false};

constexpr char kFullWildcardRegexp[] = ".*";

// For pathnames this gives "[^\/]+?". With no delimiter the class is "[^]", which in ECMAScript
// takes any character; the item matcher does the same by skipping its delimiter test.
std::string segment_wildcard_regexp(const ComponentOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

const char* modifier_text(Modifier modifier) {
  switch (modifier) {
    case Modifier::optional: return "?";
    case Modifier::zero_or_more: return "*";
    case Modifier::one_or_more: return "+";
    case Modifier::none: break;
  }
  return "";
}

using EncodingCallback = Result<std::string> (*)(std::string_view);

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const ComponentOptions& options, EncodingCallback encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> parse() {
    while (index_ < tokens_.size()) {
      // The character is taken before it is known whether a group follows. If none does, it is not
      // lost: it becomes `fixed` below.
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::string prefix = char_token != nullptr ? char_token->value : std::string{};
        // A character other than the component's prefix is ordinary text. In a pathname "-:id"
        // puts "-" into the pending text, while "/:id" keeps "/" as the group's prefix.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        // The text before the group has to become a part first, or the parts would come out in the
        // wrong order.
        if (auto status = flush_pending(); !status) return std::move(status).take_error();
        const Token* modifier = try_consume_modifier();
        if (auto status = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !status) {
          return std::move(status).take_error();
        }
        continue;
      }
      const Token* fixed = char_token != nullptr ? char_token : try_consume(TokenType::escaped_character);
      if (fixed != nullptr) {
        pending_ += fixed->value;
        continue;
      }
      // Inside braces any text may stand before and after the single group, and the modifier
      // covers all of it: "{-:id.x}?" makes "-", the group and ".x" optional together.
      if (try_consume(TokenType::open) != nullptr) {
        std::string prefix = consume_text();
        const Token* inner_name = try_consume(TokenType::name);
        const Token* inner_regexp = try_consume_regexp_or_wildcard(inner_name);
        std::string suffix = consume_text();
        if (try_consume(TokenType::close) == nullptr) return type_error("Invalid pattern: a \"{\" is not closed");
        const Token* modifier = try_consume_modifier();
        if (auto status = add_part(prefix, inner_name, inner_regexp, suffix, modifier); !status) {
          return std::move(status).take_error();
        }
        continue;
      }
      // Reached at the end token, but also at a stray "}" or at a modifier with nothing to modify.
      // "a?" fails here, because plain text takes a modifier only inside braces.
      if (auto status = flush_pending(); !status) return std::move(status).take_error();
      if (try_consume(TokenType::end) == nullptr) return type_error("Invalid pattern: unexpected character");
    }
    return std::move(parts_);
  }

 private:
  // The pointer goes into `tokens_`, which does not change after construction, so it stays valid
  // while later tokens are consumed.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::other_modifier);
    return token != nullptr ? token : try_consume(TokenType::asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    // After a name an asterisk is left alone, so that ":id*" reads it as the modifier "zero or
    // more" and not as a second wildcard.
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::character);
      if (token == nullptr) token = try_consume(TokenType::escaped_character);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }

  Status flush_pending() {
    if (pending_.empty()) return ok_status();
    // The callback sees the whole run of text at once. Encoding character by character would fail
    // where a check needs context, as with a host label or a "." path segment.
    auto encoded = encode_(pending_);
    if (!encoded) return std::move(encoded).take_error();
    pending_.clear();
    // Text that canonicalizes to nothing (a newline, say) adds no part: an empty part
    // would match nothing yet change how neighbouring groups are written back.
    if (encoded->empty()) return ok_status();
    parts_.push_back(Part{PartType::fixed_text, std::move(encoded).value(), Modifier::none, {}, {}, {}});
    return ok_status();
  }

  Status add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                  const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token != nullptr) {
      modifier = modifier_token->value == "?"   ? Modifier::optional
                 : modifier_token->value == "*" ? Modifier::zero_or_more
                                                : Modifier::one_or_more;
    }
    // Braces around plain text with no modifier change nothing, so the text joins the pending run:
    // "{ab}c" gives the single part "abc".
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == Modifier::none) {
      pending_ += prefix;
      return ok_status();
    }
    if (auto status = flush_pending(); !status) return status;
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      // A modifier on empty braces, as in "{}?", has nothing to repeat and adds no part.
      if (prefix.empty()) return ok_status();
      auto encoded = encode_(prefix);
      if (!encoded) return std::move(encoded).take_error();
      parts_.push_back(Part{PartType::fixed_text, std::move(encoded).value(), modifier, {}, {}, {}});
      return ok_status();
    }
    std::string regexp_value;
    if (regexp_or_wildcard == nullptr) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard->type == TokenType::asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    PartType type = PartType::regexp;
    // The regular expression is compared by its text, so "(.*)" and a segment wildcard written out
    // in full become wildcard parts. They are then written back in the short form and stay open to
    // the item matcher.
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    // Prefix and suffix are encoded apart from the surrounding text, and a failure in either
    // rejects the whole pattern.
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return std::move(encoded_prefix).take_error();
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return std::move(encoded_suffix).take_error();
    std::string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    // Fixed text has an empty name and so cannot match here.
    for (const Part& part : parts_) {
      if (part.name == name) return type_error("Invalid pattern: the group name \"" + name + "\" is used twice");
    }
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(encoded_prefix).value(),
                          std::move(encoded_suffix).value()});
    return ok_status();
  }

  std::vector<Token> tokens_;
  // A reference, not a copy: the options must outlive the parser. compile_component guarantees
  // this by keeping the parser local to the call that received them.
  const ComponentOptions& options_;
  EncodingCallback encode_;
  std::string segment_wildcard_regexp_;
  std::size_t index_ = 0;
  std::string pending_;
  std::vector<Part> parts_;
  int next_numeric_name_ = 0;
};

// Builds the anchored expression and collects the group names in the same pass. The two must stay
// in step, with one capturing group for each pushed name.
std::string generate_regexp(const std::vector<Part>& parts, const ComponentOptions& options,
                            std::vector<std::string>& names) {
  std::string result = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")" + modifier_text(part.modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    const bool single = part.modifier == Modifier::none || part.modifier == Modifier::optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      // With no modifier or "?", the modifier can follow the capture itself. For "*" and "+" the
      // repetition moves inside, because a repeated capture would hold just its last round.
      if (single) {
        result += "(" + regexp_value + ")" + modifier_text(part.modifier);
      } else {
        result += "((?:" + regexp_value + ")" + modifier_text(part.modifier) + ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + modifier_text(part.modifier);
      continue;
    }
    // The first round stands alone and later rounds repeat suffix and prefix between them. In a
    // pathname "/:a+" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", so "/x/y" captures "x/y",
    // without the first slash.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value + "))*)" +
              suffix + ")";
    // The group above needs at least one round; zero rounds come from making all of it optional.
    if (part.modifier == Modifier::zero_or_more) result += "?";
  }
  result += "$";
  return result;
}

bool first_is_valid_name_code_point(std::string_view text) {
  if (text.empty()) return false;
  std::size_t length = 0;
  // `first` is false because the question is whether the character would continue a name already
  // begun, and a digit does that too.
  return is_valid_name_code_point(decode_at(text, 0, length), false);
}

// Writes the parts back as a pattern that parses to the same parts again. Most conditions here
// find places where the short form would be read differently and choose braces, an escape or a
// written-out expression instead.
std::string generate_pattern_string(const std::vector<Part>& parts, const ComponentOptions& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}" + modifier_text(part.modifier);
      }
      continue;
    }
    // A name that starts with a digit was made up by the parser and cannot be written in a
    // pattern, so such a group appears by its expression or as "*".
    const bool custom_name = !is_ascii_digit(part.name[0]);
    // A suffix, or a prefix that is not the component's own prefix character, can be kept with the
    // group only inside braces.
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare ":a" runs into what comes next. Before the text "b" it would read as the name "ab",
    // and before an unnamed group as ":a" with that expression, so it is written "{:a}b" or
    // "{:a}(.*)".
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard && part.modifier == Modifier::none &&
        next != nullptr && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = first_is_valid_name_code_point(next->value);
      } else {
        needs_grouping = is_ascii_digit(next->name[0]);
      }
    }
    // A "/" that ends the previous text would be taken as this group's prefix on the next parse.
    // Writing "/{:a}" keeps it fixed text.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::fixed_text &&
        !previous->value.empty() && !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // A "*" right after a group without a modifier would be read as that group's modifier. A
      // wildcard following "{:a}" is therefore written "(.*)", and "*" is used where it cannot be
      // mistaken.
      if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += std::string("(") + kFullWildcardRegexp + ")";
      }
    }
    // Inside braces the suffix may run into the name as well: the name "a" with the suffix "b" is
    // written "{:a\b}".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        first_is_valid_name_code_point(part.suffix)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_text(part.modifier);
  }
  return result;
}

// ---- Canonicalization of component text -------------------------------------------------

std::string strip_tabs_and_newlines(std::string_view value) {
  // URL parsing drops these three characters wherever they occur, so pattern text has to lose them
  // too or it could not equal a parsed component.
  std::string out;
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string{};
  // The scheme is checked by parsing it in a dummy URL and reading it back, which also gives its
  // canonical form: "HTTP" becomes "http".
  auto parsed = Url::parse(std::string(value) + "://dummy.test");
  if (!parsed) return type_error("Invalid protocol \"" + std::string(value) + "\"");
  return parsed->scheme();
}

Result<std::string> canonicalize_username(std::string_view value) {
  return percent_encode(strip_tabs_and_newlines(value), PercentEncodeSet::userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return percent_encode(strip_tabs_and_newlines(value), PercentEncodeSet::userinfo);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string{};
  const std::string cleaned = strip_tabs_and_newlines(value);
  // The hostname setter stops at the first delimiter and refuses a port.
  std::size_t end = 0;
  bool inside_brackets = false;
  for (; end < cleaned.size(); ++end) {
    const char c = cleaned[end];
    // What follows the delimiter is dropped and not reported: "example.com/x" gives "example.com".
    // A colon is accepted within brackets alone, for IPv6 addresses.
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == ':' && !inside_brackets) return type_error("Invalid hostname \"" + std::string(value) + "\"");
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  // Non-empty text that leaves no host, such as "/x" or a lone newline, is an error, unlike the
  // empty text accepted above.
  if (end == 0) return type_error("Invalid hostname \"" + std::string(value) + "\"");
  auto host = parse_host(std::string_view(cleaned).substr(0, end), false);
  if (!host) return type_error("Invalid hostname \"" + std::string(value) + "\"");
  return std::move(host).value();
}

// A pattern can split an address into fragments, "[::" before a group for instance, so
// whole-address parsing is not possible. The characters are checked one at a time and letters are
// lower-cased.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    const bool hex = is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') {
      return type_error("Invalid IPv6 hostname \"" + std::string(value) + "\"");
    }
    result += ascii_lower(c);
  }
  return result;
}

Result<std::string> canonicalize_port_for(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string{};
  const std::string cleaned = strip_tabs_and_newlines(value);
  std::size_t digits = 0;
  while (digits < cleaned.size() && is_ascii_digit(cleaned[digits])) ++digits;
  // Leading digits are enough, and what follows them is ignored: "80x" gives "80". Text without a
  // leading digit fails.
  if (digits == 0) return type_error("Invalid port \"" + std::string(value) + "\"");
  std::uint32_t port = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    port = port * 10 + static_cast<std::uint32_t>(cleaned[i] - '0');
    // Testing after each digit rejects ports above 65535 and keeps the sum far from overflow,
    // however long the digits go on.
    if (port > 65535) return type_error("Invalid port \"" + std::string(value) + "\"");
  }
  const auto default_value = default_port(protocol);
  // A default port is written as empty, the way a parsed URL reports it: "443" with "https" gives
  // "". `port` is a number here, so "0443" gives the same.
  if (default_value && *default_value == port) return std::string{};
  return std::to_string(port);
}

// No protocol means no default port, so "443" stays "443". UrlPattern::create removes a default
// port itself when the protocol is a plain special scheme.
Result<std::string> canonicalize_port(std::string_view value) { return canonicalize_port_for(value, ""); }

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string{};
  const std::string cleaned = strip_tabs_and_newlines(value);
  const bool leading_slash = !cleaned.empty() && cleaned[0] == '/';
  // Text without a leading slash is a fragment from the middle of a path. The "/-" in front keeps
  // it from gaining a slash or being resolved as a dot segment: ".." is processed as "/-.." and
  // comes back as ".." once two characters are removed.
  std::string result = canonicalize_path(leading_slash ? cleaned : "/-" + cleaned, true);
  if (!leading_slash) result.erase(0, std::min<std::size_t>(2, result.size()));
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  return percent_encode(strip_tabs_and_newlines(value), PercentEncodeSet::c0_control);
}

Result<std::string> canonicalize_search(std::string_view value) {
  return percent_encode(strip_tabs_and_newlines(value), PercentEncodeSet::special_query);
}

Result<std::string> canonicalize_hash(std::string_view value) {
  return percent_encode(strip_tabs_and_newlines(value), PercentEncodeSet::fragment);
}

// ---- Components ------------------------------------------------------------------------

// Regular-expression groups are read with the "u" flag's grammar, which refuses identity
// escapes of anything but syntax characters ("\\m" is an error, not "m"); std::regex
// would accept them, so they are refused here.
// Counted repetitions above this are refused: std::regex cannot build them within its
// state limit anyway, and its parser overflows on counts of many digits.
constexpr std::size_t kMaxRegexRepeat = 100000;

// A backreference ("\\1") must name one of the component's `group_count` groups, "\\0"
// must not be followed by a digit, and a count ("{2,5}") must not exceed kMaxRegexRepeat;
// std::regex is not handed anything else (its parser overflows on long numbers).
Status check_regexp_value(std::string_view value, std::size_t group_count) {
  bool in_class = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') {
      if (i + 1 >= value.size()) return type_error("Invalid pattern: a regular expression ends with a backslash");
      const char e = value[++i];
      if (is_ascii_digit(e)) {
        const bool next_is_digit = i + 1 < value.size() && is_ascii_digit(value[i + 1]);
        if (e == '0') {
          if (next_is_digit)
            return type_error("Invalid pattern: a regular expression escape \\0 is followed by a digit");
          continue;
        }
        std::size_t reference = 0;
        std::size_t end = i;
        while (end < value.size() && is_ascii_digit(value[end]) && reference <= group_count) {
          reference = reference * 10 + static_cast<std::size_t>(value[end] - '0');
          ++end;
        }
        if (in_class || reference > group_count || (end < value.size() && is_ascii_digit(value[end]))) {
          return type_error("Invalid pattern: a regular expression refers to a group that does not exist");
        }
        i = end - 1;
        continue;
      }
      const bool known = std::string_view("dDwWsSbBfnrtvcxupPk").find(e) != std::string_view::npos ||
                         is_ascii_digit(e) || std::string_view("^$\\.*+?()[]{}|/").find(e) != std::string_view::npos ||
                         (in_class && e == '-');
      if (!known) {
        return type_error(std::string("Invalid pattern: the regular expression escape \\") + e + " is not allowed");
      }
    } else if (c == '{' && !in_class) {
      // The numbers of "{n}", "{n,}" and "{n,m}"; anything else is left to std::regex.
      std::size_t end = i + 1;
      while (end < value.size() && (is_ascii_digit(value[end]) || value[end] == ',')) {
        std::size_t count = 0;
        for (; end < value.size() && is_ascii_digit(value[end]); ++end) {
          count = std::min(count * 10 + static_cast<std::size_t>(value[end] - '0'), kMaxRegexRepeat + 1);
        }
        if (count > kMaxRegexRepeat) {
          return type_error("Invalid pattern: a regular expression repeats more than " +
                            std::to_string(kMaxRegexRepeat) + " times");
        }
        if (end < value.size() && value[end] == ',') ++end;
      }
    } else if (c == '[' && !in_class) {
      in_class = true;
    } else if (c == ']' && in_class) {
      in_class = false;
    }
  }
  return ok_status();
}

// Runs one component's text through tokenizer, parser and generators, then prepares both matchers.
// `encode` sees the literal text of the pattern, never the source of a regular expression group.
Result<UrlPattern::Component> compile_component(std::string_view input, EncodingCallback encode,
                                                const ComponentOptions& options) {
  auto tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return std::move(tokens).take_error();
  PatternParser parser(std::move(tokens).value(), options, encode);
  auto parts = parser.parse();
  if (!parts) return std::move(parts).take_error();
  UrlPattern::Component component;
  // This has to come before the checks below, as it fills `group_names`, whose size is the upper
  // bound for backreferences.
  component.regex_source = generate_regexp(*parts, options, component.group_names);
  component.pattern = generate_pattern_string(*parts, options);
  component.delimiter = options.delimiter;
  component.ignore_case = options.ignore_case;
  bool simple = true;
  for (const Part& part : *parts) {
    // One modifier anywhere sends the whole component to std::regex, since the items have no way
    // to express an optional or repeated stretch.
    if (part.modifier != Modifier::none) simple = false;
    if (part.type != PartType::regexp) continue;
    simple = false;
    component.has_regexp_groups = true;
    if (auto status = check_regexp_value(part.value, component.group_names.size()); !status) {
      return std::move(status).take_error();
    }
  }
  if (simple) {
    using Kind = UrlPattern::Component::ItemKind;
    std::vector<UrlPattern::Component::Item> items;
    // Neighbouring literals are joined into one comparison. The pathname "/a/:id" has the text
    // "/a" and a group with the prefix "/", which become the literal "/a/" and one segment run.
    auto add_literal = [&](const std::string& text) {
      if (text.empty()) return;
      if (!items.empty() && items.back().kind == Kind::literal) {
        items.back().text += text;
      } else {
        items.push_back({Kind::literal, text});
      }
    };
    for (const Part& part : *parts) {
      if (part.type == PartType::fixed_text) {
        add_literal(part.value);
        continue;
      }
      add_literal(part.prefix);
      items.push_back({part.type == PartType::full_wildcard ? Kind::any_run : Kind::segment_run, {}});
      ++component.wildcard_count;
      add_literal(part.suffix);
    }
    component.items = std::move(items);
  }
  auto flags = std::regex::ECMAScript;
  if (options.ignore_case) flags |= std::regex::icase;
  try {
    // Built even when an item list exists: `regex_only` matching needs it, and a source std::regex
    // refuses is then an error at creation and not at match time.
    component.regex = std::regex(component.regex_source, flags);
  } catch (const std::regex_error&) {
    return type_error("Invalid pattern: the regular expression " + component.regex_source + " is not supported");
  }
  return component;
}

// Components longer than this are not handed to std::regex, whose matcher recurses once
// per character and would exhaust the stack; such a component does not match.
constexpr std::size_t kMaxRegexInput = 2048;

bool equal_bytes(std::string_view a, std::string_view b, bool ignore_case) {
  return ignore_case ? equals_ignoring_ascii_case(a, b) : a == b;
}

// Asks the compiled protocol which schemes it accepts, so "http{s}?" and "*" count as special just
// as "https" does.
bool protocol_matches_special_scheme(const UrlPattern::Component& protocol) {
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.matches(scheme, nullptr)) return true;
  }
  return false;
}

// ---- Init processing ---------------------------------------------------------------------

enum class InitType { pattern, url };

// A base URL is literal text. In a pattern its syntax characters must be escaped, so that a base
// path "/a+b" becomes "/a\+b" and matches itself.
std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::pattern ? escape_pattern_string(input) : std::string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  // In a pattern the leading slash may be escaped or open a brace group, so "\/a" and "{/a}?" are
  // absolute too and are not joined to a base path.
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

Result<UrlPatternInit> process_init(const UrlPatternInit& raw_init, InitType type) {
  // Component texts are read as scalar values, like URL input.
  UrlPatternInit init = raw_init;
  for (auto* field : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port, &init.pathname,
                      &init.search, &init.hash, &init.base_url}) {
    if (*field) *field = to_valid_utf8(**field);
  }
  UrlPatternInit result;
  if (type == InitType::url) {
    result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
        result.search = result.hash = std::string{};
  }
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return type_error("Invalid base URL \"" + *init.base_url + "\"");
    base = std::move(parsed).value();
    if (!init.protocol) result.protocol = process_base_url_string(base->scheme(), type);
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username) {
      result.username = process_base_url_string(base->username(), type);
    }
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
        !init.password) {
      result.password = process_base_url_string(base->password(), type);
    }
    if (!init.protocol && !init.hostname) result.hostname = process_base_url_string(base->hostname(), type);
    if (!init.protocol && !init.hostname && !init.port) result.port = base->port();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_base_url_string(base->pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_base_url_string(base->query().value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
      result.hash = process_base_url_string(base->fragment().value_or(""), type);
    }
  }
  if (init.protocol) {
    std::string stripped = *init.protocol;
    if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
    if (type == InitType::pattern) {
      result.protocol = stripped;
    } else {
      auto canonical = canonicalize_protocol(stripped);
      if (!canonical) return std::move(canonical).take_error();
      result.protocol = std::move(canonical).value();
    }
  }
  auto process = [type](const std::string& value, EncodingCallback callback) -> Result<std::string> {
    if (type == InitType::pattern) return value;
    return callback(value);
  };
  if (init.username) {
    auto value = process(*init.username, canonicalize_username);
    if (!value) return std::move(value).take_error();
    result.username = std::move(value).value();
  }
  if (init.password) {
    auto value = process(*init.password, canonicalize_password);
    if (!value) return std::move(value).take_error();
    result.password = std::move(value).value();
  }
  if (init.hostname) {
    auto value = process(*init.hostname, canonicalize_hostname);
    if (!value) return std::move(value).take_error();
    result.hostname = std::move(value).value();
  }
  if (init.port) {
    if (type == InitType::pattern) {
      result.port = *init.port;
    } else {
      auto value = canonicalize_port_for(*init.port, result.protocol.value_or(""));
      if (!value) return std::move(value).take_error();
      result.port = std::move(value).value();
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (type == InitType::pattern) {
      result.pathname = pathname;
    } else {
      const std::string protocol = result.protocol.value_or("");
      auto value = protocol.empty() || is_special_scheme(protocol) ? canonicalize_pathname(pathname)
                                                                   : canonicalize_opaque_pathname(pathname);
      if (!value) return std::move(value).take_error();
      result.pathname = std::move(value).value();
    }
  }
  if (init.search) {
    std::string stripped = *init.search;
    if (!stripped.empty() && stripped[0] == '?') stripped.erase(0, 1);
    auto value = process(stripped, canonicalize_search);
    if (!value) return std::move(value).take_error();
    result.search = std::move(value).value();
  }
  if (init.hash) {
    std::string stripped = *init.hash;
    if (!stripped.empty() && stripped[0] == '#') stripped.erase(0, 1);
    auto value = process(stripped, canonicalize_hash);
    if (!value) return std::move(value).take_error();
    result.hash = std::move(value).value();
  }
  return result;
}

// ---- Constructor string parser ---------------------------------------------------------------

class ConstructorStringParser {
 public:
  // `init` and `authority` look ahead: they scan for a character that settles what the text is,
  // then rewind and read it again in the right state. `field` has no target for them, so leaving
  // them stores nothing.
  enum class State { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

  // `input` is kept as a view and must outlive the parser, and `tokens` must come from that same
  // text, as components are cut out by token positions.
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> parse() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::end) {
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      if (is_group_open()) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case State::init:
          if (is_non_special_pattern_char(index_, ":")) rewind_and_set_state(State::protocol);
          break;
        case State::protocol:
          if (is_non_special_pattern_char(index_, ":")) {
            if (auto status = compute_protocol_matches_special_scheme(); !status) return std::move(status).take_error();
            State next = State::pathname;
            std::size_t skip = 1;
            if (is_non_special_pattern_char(index_ + 1, "/") && is_non_special_pattern_char(index_ + 2, "/")) {
              next = State::authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = State::authority;
            }
            change_state(next, skip);
          }
          break;
        case State::authority:
          if (is_non_special_pattern_char(index_, "@")) {
            rewind_and_set_state(State::username);
          } else if (is_non_special_pattern_char(index_, "/") || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::hostname);
          }
          break;
        case State::username:
          if (is_non_special_pattern_char(index_, ":")) {
            change_state(State::password, 1);
          } else if (is_non_special_pattern_char(index_, "@")) {
            change_state(State::hostname, 1);
          }
          break;
        case State::password:
          if (is_non_special_pattern_char(index_, "@")) change_state(State::hostname, 1);
          break;
        case State::hostname:
          if (is_non_special_pattern_char(index_, "[")) {
            ++ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(index_, "]")) {
            --ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(index_, ":") && ipv6_bracket_depth_ == 0) {
            change_state(State::port, 1);
          } else if (is_non_special_pattern_char(index_, "/")) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::port:
          if (is_non_special_pattern_char(index_, "/")) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::pathname:
          if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::search:
          if (is_hash_prefix()) change_state(State::hash, 1);
          break;
        case State::hash:
        case State::done: break;
      }
      index_ += increment_;
    }
    if (result_.hostname && !result_.port) result_.port = std::string{};
    return result_;
  }

 private:
  const Token& safe_token(std::size_t index) const { return index < tokens_.size() ? tokens_[index] : tokens_.back(); }
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_character ||
           token.type == TokenType::invalid;
  }
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(index_, "?")) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return !(previous == TokenType::name || previous == TokenType::regexp || previous == TokenType::close ||
             previous == TokenType::asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(index_, "#"); }
  bool is_group_open() const { return tokens_[index_].type == TokenType::open; }
  bool is_group_close() const { return tokens_[index_].type == TokenType::close; }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    // Cuts the source text and does not join token values, so escapes, colons and braces are kept
    // for compile_component to read again.
    return std::string(input_.substr(start, end - start));
  }

  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::protocol: return &result_.protocol;
      case State::username: return &result_.username;
      case State::password: return &result_.password;
      case State::hostname: return &result_.hostname;
      case State::port: return &result_.port;
      case State::pathname: return &result_.pathname;
      case State::search: return &result_.search;
      case State::hash: return &result_.hash;
      default: return nullptr;
    }
  }

  void change_state(State new_state, std::size_t skip) {
    if (auto* target = field(state_); target != nullptr) *target = make_component_string();
    if (state_ != State::init && new_state != State::done) {
      const bool before_host = state_ == State::protocol || state_ == State::authority || state_ == State::username ||
                               state_ == State::password;
      const bool before_path = before_host || state_ == State::hostname || state_ == State::port;
      if (before_host &&
          (new_state == State::port || new_state == State::pathname || new_state == State::search ||
           new_state == State::hash) &&
          !result_.hostname) {
        result_.hostname = std::string{};
      }
      if (before_path && (new_state == State::search || new_state == State::hash) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_path || state_ == State::pathname) && new_state == State::hash && !result_.search) {
        result_.search = std::string{};
      }
    }
    state_ = new_state;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  Status compute_protocol_matches_special_scheme() {
    // The protocol is itself a pattern, "http{s}?" for instance, so it is compiled and asked what
    // it matches. A malformed one ends the parse here.
    auto component = compile_component(make_component_string(), canonicalize_protocol, kDefaultOptions);
    if (!component) return std::move(component).take_error();
    protocol_matches_special_scheme_ = protocol_matches_special_scheme(*component);
    return ok_status();
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  std::size_t component_start_ = 0;
  State state_ = State::init;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
};

// Looks for an opening bracket, bare, in braces or escaped, to choose the looser IPv6 encoder. The
// normal one would run the host parser on each fragment and refuse half an address.
bool is_ipv6_hostname_pattern(std::string_view pattern) {
  if (pattern.size() < 2) return false;
  return pattern[0] == '[' || (pattern[0] == '{' && pattern[1] == '[') || (pattern[0] == '\\' && pattern[1] == '[');
}

}  // namespace

// ---- Public interface ------------------------------------------------------------------------

Result<UrlPatternInit> parse_url_pattern_constructor_string(std::string_view raw_input,
                                                            std::optional<std::string_view> base_url) {
  // The parser below keeps a view of this string, so it has to live until `parse` has returned.
  const std::string input = to_valid_utf8(raw_input);
  auto tokens = tokenize(input, TokenizePolicy::lenient);
  if (!tokens) return std::move(tokens).take_error();
  ConstructorStringParser parser(input, std::move(tokens).value());
  auto init = parser.parse();
  if (!init) return init;
  // Stored as text; process_init parses it and reports it when it is not a valid URL.
  if (base_url) init->base_url = std::string(*base_url);
  return init;
}

Result<UrlPattern> UrlPattern::create(std::string_view constructor_string, std::optional<std::string_view> base_url,
                                      const UrlPatternOptions& options) {
  auto init = parse_url_pattern_constructor_string(constructor_string, base_url);
  if (!init) return std::move(init).take_error();
  // Without a protocol and a base there is nothing to resolve against. An init given directly is
  // not held to this: its absent protocol becomes "*".
  if (!base_url && !init->protocol) {
    return type_error("Invalid pattern: a relative constructor string needs a base URL");
  }
  return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, const UrlPatternOptions& options) {
  auto processed = process_init(init, InitType::pattern);
  if (!processed) return std::move(processed).take_error();
  UrlPatternInit& p = *processed;
  for (auto* component :
       {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash}) {
    if (!*component) *component = "*";
  }
  if (is_special_scheme(*p.protocol)) {
    const auto default_value = default_port(*p.protocol);
    if (default_value && *p.port == std::to_string(*default_value)) p.port = "";
  }

  UrlPattern pattern;
  struct Step {
    ComponentIndex index;
    const std::string* input;
    EncodingCallback encode;
    ComponentOptions options;
  };
  ComponentOptions case_options = kDefaultOptions;
  case_options.ignore_case = options.ignore_case;
  const Step first_steps[] = {
      {kProtocol, &*p.protocol, canonicalize_protocol, kDefaultOptions},
      {kUsername, &*p.username, canonicalize_username, kDefaultOptions},
      {kPassword, &*p.password, canonicalize_password, kDefaultOptions},
      {kHostname, &*p.hostname,
       is_ipv6_hostname_pattern(*p.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname, kHostnameOptions},
      {kPort, &*p.port, canonicalize_port, kDefaultOptions},
  };
  for (const Step& step : first_steps) {
    auto component = compile_component(*step.input, step.encode, step.options);
    if (!component) return std::move(component).take_error();
    pattern.components_[step.index] = std::make_shared<const Component>(std::move(component).value());
  }
  const bool special = protocol_matches_special_scheme(*pattern.components_[kProtocol]);
  ComponentOptions path_options = special ? kPathnameOptions : kDefaultOptions;
  path_options.ignore_case = options.ignore_case;
  const Step later_steps[] = {
      {kPathname, &*p.pathname, special ? canonicalize_pathname : canonicalize_opaque_pathname, path_options},
      {kSearch, &*p.search, canonicalize_search, case_options},
      {kHash, &*p.hash, canonicalize_hash, case_options},
  };
  for (const Step& step : later_steps) {
    auto component = compile_component(*step.input, step.encode, step.options);
    if (!component) return std::move(component).take_error();
    pattern.components_[step.index] = std::make_shared<const Component>(std::move(component).value());
  }
  for (const auto& component : pattern.components_) {
    pattern.has_regexp_groups_ = pattern.has_regexp_groups_ || component->has_regexp_groups;
  }
  return pattern;
}

bool UrlPattern::Component::match_items(std::size_t item, std::string_view input, std::size_t pos, std::size_t group,
                                        std::vector<std::optional<std::pair<std::size_t, std::size_t>>>* groups,
                                        std::vector<bool>* failed) const {
  const auto& list = *items;
  if (item == list.size()) return pos == input.size();
  const std::size_t memo = item * (input.size() + 1) + pos;
  if (failed != nullptr && (*failed)[memo]) return false;
  const bool matched = match_item(item, input, pos, group, groups, failed);
  if (!matched && failed != nullptr) (*failed)[memo] = true;
  return matched;
}

bool UrlPattern::Component::match_item(std::size_t item, std::string_view input, std::size_t pos, std::size_t group,
                                       std::vector<std::optional<std::pair<std::size_t, std::size_t>>>* groups,
                                       std::vector<bool>* failed) const {
  const auto& list = *items;
  const Item& current = list[item];
  if (current.kind == ItemKind::literal) {
    if (!equal_bytes(input.substr(pos, current.text.size()), current.text, ignore_case)) return false;
    return match_items(item + 1, input, pos + current.text.size(), group, groups, failed);
  }
  auto record = [&](std::size_t end) {
    if (groups != nullptr) (*groups)[group] = std::make_pair(pos, end);
  };
  if (current.kind == ItemKind::any_run) {
    // ".*": greedy, and "." stops at line terminators.
    std::size_t limit = pos;
    while (limit < input.size() && input[limit] != '\n' && input[limit] != '\r') ++limit;
    for (std::size_t end = limit + 1; end-- > pos;) {
      if (match_items(item + 1, input, end, group + 1, groups, failed)) {
        record(end);
        return true;
      }
    }
    return false;
  }
  // "[^delimiter]+?": lazy, at least one character.
  for (std::size_t end = pos + 1; end <= input.size(); ++end) {
    if (!delimiter.empty() && input[end - 1] == delimiter[0]) break;
    if (match_items(item + 1, input, end, group + 1, groups, failed)) {
      record(end);
      return true;
    }
  }
  return false;
}

bool UrlPattern::Component::matches(std::string_view input,
                                    std::vector<std::optional<std::pair<std::size_t, std::size_t>>>* groups,
                                    bool regex_only) const {
  // Sized before either matcher runs, since both write by index. A group that takes no part stays
  // nullopt.
  if (groups != nullptr) groups->assign(group_names.size(), std::nullopt);
  if (items && !regex_only) {
    // With a single wildcard each end is followed by at most one literal, so no pair would be
    // tried twice and the table would cost more than it saves.
    if (wildcard_count < 2) return match_items(0, input, 0, 0, groups, nullptr);
    std::vector<bool> failed((items->size() + 1) * (input.size() + 1));
    return match_items(0, input, 0, 0, groups, &failed);
  }
  if (input.size() > kMaxRegexInput) return false;
  std::match_results<std::string_view::const_iterator> found;
  if (!std::regex_match(input.begin(), input.end(), found, regex)) return false;
  if (groups != nullptr) {
    for (std::size_t g = 0; g < group_names.size(); ++g) {
      // Entry 0 is the whole match, so group g is found one further on.
      const auto& sub = found[g + 1];
      if (sub.matched) {
        (*groups)[g] = std::make_pair(static_cast<std::size_t>(sub.first - input.begin()),
                                      static_cast<std::size_t>(sub.second - input.begin()));
      }
    }
  }
  return true;
}

const std::string& UrlPattern::protocol() const { return components_[kProtocol]->pattern; }
const std::string& UrlPattern::username() const { return components_[kUsername]->pattern; }
const std::string& UrlPattern::password() const { return components_[kPassword]->pattern; }
const std::string& UrlPattern::hostname() const { return components_[kHostname]->pattern; }
const std::string& UrlPattern::port() const { return components_[kPort]->pattern; }
const std::string& UrlPattern::pathname() const { return components_[kPathname]->pattern; }
const std::string& UrlPattern::search() const { return components_[kSearch]->pattern; }
const std::string& UrlPattern::hash() const { return components_[kHash]->pattern; }

std::optional<UrlPatternResult> UrlPattern::match(const std::array<std::string_view, kComponentCount>& inputs,
                                                  bool regex_only) const {
  std::array<std::vector<std::optional<std::pair<std::size_t, std::size_t>>>, kComponentCount> groups;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    if (!components_[i]->matches(inputs[i], &groups[i], regex_only)) return std::nullopt;
  }
  UrlPatternResult result;
  UrlPatternComponentResult* targets[] = {&result.protocol, &result.username, &result.password, &result.hostname,
                                          &result.port,     &result.pathname, &result.search,   &result.hash};
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    targets[i]->input = std::string(inputs[i]);
    const auto& names = components_[i]->group_names;
    for (std::size_t g = 0; g < names.size(); ++g) {
      std::optional<std::string> value;
      if (groups[i][g])
        value = std::string(inputs[i].substr(groups[i][g]->first, groups[i][g]->second - groups[i][g]->first));
      targets[i]->groups.emplace_back(names[g], std::move(value));
    }
  }
  return result;
}

bool UrlPattern::test(const Url& url) const {
  static const std::string kEmpty;
  const std::string port = url.port();
  const std::array<std::string_view, kComponentCount> inputs = {url.scheme(),
                                                                url.username(),
                                                                url.password(),
                                                                url.host_value() ? *url.host_value() : kEmpty,
                                                                port,
                                                                url.pathname(),
                                                                url.query() ? *url.query() : kEmpty,
                                                                url.fragment() ? *url.fragment() : kEmpty};
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    if (!components_[i]->matches(inputs[i], nullptr)) return false;
  }
  return true;
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  auto url = base_url ? Url::parse(input, *base_url) : Url::parse(input);
  // Input that is not a valid URL does not match, and the caller cannot tell this from a mismatch.
  return url && test(*url);
}

bool UrlPattern::test(const UrlPatternInit& input) const { return exec(input).has_value(); }

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  static const std::string kEmpty;
  const std::string port = url.port();
  return match({url.scheme(), url.username(), url.password(), url.host_value() ? *url.host_value() : kEmpty, port,
                url.pathname(), url.query() ? *url.query() : kEmpty, url.fragment() ? *url.fragment() : kEmpty});
}

// Same inputs as `exec`, but item lists are ignored, so the two matchers can be compared. A
// component longer than kMaxRegexInput does not match here, even where the item list would match
// it.
std::optional<UrlPatternResult> UrlPattern::exec_with_regex_for_testing(const Url& url) const {
  static const std::string kEmpty;
  const std::string port = url.port();
  return match({url.scheme(), url.username(), url.password(), url.host_value() ? *url.host_value() : kEmpty, port,
                url.pathname(), url.query() ? *url.query() : kEmpty, url.fragment() ? *url.fragment() : kEmpty},
               true);
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  auto url = base_url ? Url::parse(input, *base_url) : Url::parse(input);
  if (!url) return std::nullopt;
  return exec(*url);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  // The `url` mode gives each of the eight fields a value from the start, so the dereferences
  // below need no test. An init that cannot be canonicalized counts as no match.
  auto processed = process_init(input, InitType::url);
  if (!processed) return std::nullopt;
  return match({*processed->protocol, *processed->username, *processed->password, *processed->hostname,
                *processed->port, *processed->pathname, *processed->search, *processed->hash});
}

}  // namespace tenquill::support
