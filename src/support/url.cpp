#include "support/url.hpp"

#include "support/ascii.hpp"
#include "support/utf8.hpp"

#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace tenquill::support {

namespace {

// Input bytes are held as 0 to 255, so -1 cannot be confused with one of them, and a NUL byte in
// the input stays distinct from the end.
constexpr int kEof = -1;
constexpr char kInvalidUrl[] = "Invalid URL";
constexpr char kInvalidHost[] = "Invalid host";
constexpr char kInvalidDomain[] = "Invalid domain";

// These tests take an int so that kEof can be passed straight in: -1 lies outside each range, so
// the end of input is neither letter nor digit and callers need no separate check.
bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_alnum(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
// The last line assumes an upper-case letter, so callers test is_ascii_hex first. 'B' gives 66 -
// 65 + 10 = 11.
int hex_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Per byte, whether it is in each percent-encode set; bytes above 0x7E are in all of them.
struct EncodeTable {
  // The first index is the numeric value of a PercentEncodeSet, which therefore has to stay below
  // 7. The second is a byte below 0x80; callers must deal with higher bytes before indexing.
  std::array<std::array<bool, 128>, 7> in_set{};
  constexpr EncodeTable() {
    auto& c0 = in_set[static_cast<int>(PercentEncodeSet::c0_control)];
    for (int c = 0; c < 0x20; ++c) c0[c] = true;
    c0[0x7F] = true;
    // Copies the whole `from` row and then adds characters, so `from` has to be complete before it
    // is used. That fixes the order of the calls below: query before special_query and path, path
    // before userinfo, userinfo before component. Moving one ahead of its source would copy an
    // all-false row and lose the inherited characters.
    auto add = [&](PercentEncodeSet from, PercentEncodeSet to, const char* extra) {
      in_set[static_cast<int>(to)] = in_set[static_cast<int>(from)];
      for (const char* p = extra; *p != 0; ++p) in_set[static_cast<int>(to)][static_cast<unsigned char>(*p)] = true;
    };
    add(PercentEncodeSet::c0_control, PercentEncodeSet::fragment, " \"<>`");
    add(PercentEncodeSet::c0_control, PercentEncodeSet::query, " \"#<>");
    add(PercentEncodeSet::query, PercentEncodeSet::special_query, "'");
    add(PercentEncodeSet::query, PercentEncodeSet::path, "?^`{}");
    add(PercentEncodeSet::path, PercentEncodeSet::userinfo, "/:;=@[\\]|");
    add(PercentEncodeSet::userinfo, PercentEncodeSet::component, "$%&+,");
  }
};
constexpr EncodeTable kEncodeTable;

// The comparison has to come first: it ends the test for bytes of 0x80 and above, which would
// index past the 128 entries of a row.
bool in_encode_set(unsigned char byte, PercentEncodeSet set) {
  return byte > 0x7E || kEncodeTable.in_set[static_cast<int>(set)][byte];
}

// The bytes that end a run the parser may copy unchanged: those `set` encodes and those
// the state treats specially. Stopping at more bytes than needed is harmless.
struct RunTable {
  std::array<bool, 256> stops{};
  constexpr RunTable(PercentEncodeSet set, const char* specials) {
    // As in in_encode_set, testing c > 0x7E first keeps the index inside the 128-entry row while c
    // runs up to 255.
    for (int c = 0; c < 256; ++c) stops[c] = c > 0x7E || EncodeTable().in_set[static_cast<int>(set)][c];
    for (const char* p = specials; *p != 0; ++p) stops[static_cast<unsigned char>(*p)] = true;
  }
};
// The "@" must stop a run so that the authority state can move the credentials out of the buffer.
// A backslash ends the authority in special URLs; in others the state takes it as an ordinary
// byte, one at a time.
constexpr RunTable kAuthorityRun(PercentEncodeSet::c0_control, "@/?#\\");
// The colon and both brackets stop a run because the host state has to see each of them to know
// whether a colon starts a port or belongs to an IPv6 address.
constexpr RunTable kHostRun(PercentEncodeSet::c0_control, ":[]/?#\\");
constexpr RunTable kPathRun(PercentEncodeSet::path, "/?#\\");
constexpr RunTable kQueryRun(PercentEncodeSet::query, "#");
constexpr RunTable kSpecialQueryRun(PercentEncodeSet::special_query, "#");
constexpr RunTable kFragmentRun(PercentEncodeSet::fragment, "");

// A space, 0x20, becomes "%20": the high half 2 and the low half 0 each pick a digit. "%" itself
// is in the component set alone, so with the other sets an escape already present in the text,
// such as "%2F", passes through unchanged and is not encoded twice.
void append_percent_encoded(std::string& out, unsigned char byte, PercentEncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_encode_set(byte, set)) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  } else {
    out += static_cast<char>(byte);
  }
}

// UTF-8 to UTF-16 for ICU, invalid sequences as U+FFFD.
std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  // One reservation is enough: a UTF-8 sequence of one to three bytes becomes one UTF-16 unit, and
  // one of four bytes becomes two.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8_sequence_length(text, pos);
    // Only the offending byte is skipped, so decoding picks up again at the next byte, and several
    // bad bytes in a row give one U+FFFD each.
    if (length == 0) {
      out += u'\uFFFD';
      ++pos;
      continue;
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    // Strips the length marker from the lead byte, then shifts in six bits per following byte. For
    // E2 82 AC the lead leaves 2, the next byte makes 0x82 and the last makes 0x20AC, the euro
    // sign.
    char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    pos += length;
    // Values above 0xFFFF need a surrogate pair. U+1F600 minus 0x10000 is 0xF600; its upper bits
    // 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    if (value >= 0x10000) {
      value -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (value >> 10));
      out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      out += static_cast<char16_t>(value);
    }
  }
  return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Stricter than the host test by the remaining control characters and "%". parse_host has already
// decoded escapes when it gets here, so a "%" still present is a literal one. Opaque hosts use the
// host test instead and may keep their escapes.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----------------------------------------------------------------------

// The IPv4 number parser; values above 2^32 saturate, since every such value fails.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x1F" is 31, "010" is 8 and "08" fails because 8 is no octal
  // digit. A single "0" stays decimal, and a bare "0x" leaves nothing to read, so the loop does
  // not run and the value is 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = 0;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // `value` is at most 2^32 before this step, so multiplying by 16 and adding 15 cannot overflow
    // 64 bits. Once it has been set to 2^32, further digits put it back there.
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  return value;
}

// Decides whether parse_host must read a domain as IPv4, judging by the last label alone after
// dropping one trailing dot. "a.09" counts although 09 is no valid octal number: parse_ipv4 then
// fails and the host is refused rather than kept as a name. The final call catches hexadecimal
// labels such as "0x1f".
bool ends_in_a_number(std::string_view input) {
  if (input.empty()) return false;
  std::string_view rest = input;
  if (rest.back() == '.') {
    rest.remove_suffix(1);
    if (rest.empty()) return false;  // the only part was empty
  }
  const std::size_t dot = rest.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // Four numbers plus one slot for the empty part after a trailing dot, as in "1.2.3.4.". A sixth
  // part is refused in the loop before it could be written past the end.
  std::array<std::string_view, 5> parts{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (count == parts.size()) return std::nullopt;
    parts[count++] = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Drops one empty part at the end and no more: "1.." still has an empty part after this, which
  // parse_ipv4_number rejects.
  if (parts[count - 1].empty() && count > 1) --count;
  if (count > 4) return std::nullopt;
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < count; ++i) {
    auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all bytes the earlier ones left over. With three numbers that is two
  // bytes, so it must be below 65536; with one number the limit is 2^32, which also turns away the
  // saturated value from parse_ipv4_number.
  if (numbers[count - 1] >= (1ull << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers[count - 1];
  // "127.1" starts from 1 and adds 127 << 24, which gives 127.0.0.1.
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out += '.';
  }
  return out;
}

// ---- IPv6 ----------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  // Index of the first piece after "::". Pieces are stored from the left as if "::" stood for a
  // single zero piece, and the block at the end moves those behind it to the right.
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto c = [&]() -> int { return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : kEof; };
  // A leading colon is valid only as part of "::". Piece 0 is left as zero and counted, so for
  // "::1" the 1 is first stored at index 1.
  if (c() == ':') {
    if (pointer + 1 >= input.size() || input[pointer + 1] != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (c() != kEof) {
    // Input is left over after eight pieces. This check also keeps the writes to `address` in
    // range.
    if (piece_index == 8) return std::nullopt;
    if (c() == ':') {
      // The previous piece has consumed its own colon, so one seen here is the second of "::". A
      // second "::" would leave it open how many zeros each stands for, so it fails.
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex(c())) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_value(c()));
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != kEof) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(c())) return std::nullopt;
        while (is_ascii_digit(c())) {
          const auto number = static_cast<std::uint32_t>(c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two decimal numbers share one piece. For 192.168 the first pass stores 0xC0 and the
        // second makes 0xC0 * 0x100 + 168 = 0xC0A8, which is why the index moves on after the
        // second and fourth number.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c() == ':') {
      ++pointer;
      // A single colon at the end, as in "1:", has no piece after it. In "1::" the second colon is
      // still there, and the next round takes it as the compression.
      if (c() == kEof) return std::nullopt;
    } else if (c() != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces behind "::" to the end, last one first, and the zeros they trade places
    // with fill the gap. "1::2:3" has stored 1, 0, 2, 3 with `compress` at 2, so two swaps put 3
    // at index 7 and 2 at index 6.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed to "::".
  std::optional<std::size_t> compress;
  // Starting at 1 with a strict comparison keeps a single zero piece from being compressed and
  // lets the earlier of two equally long runs win.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // Skips the rest of the compressed run; the first piece that is not zero switches normal
    // output back on.
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // A piece before the run has already written its own colon, so one more completes "::"; at
      // index 0 nothing has been written and both are needed. 2001:db8:0:0:0:0:0:1 becomes
      // "[2001:db8::1]". With no run to compress, the empty optional equals no index.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    char buffer[8];
    auto [end, code] = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16);
    (void)code;  // four hex digits always fit
    out.append(buffer, end);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- Domains -------------------------------------------------------------------

const UIDNA* uts46() {
  // The options the Standard's domain to ASCII asks for: CheckHyphens, UseSTD3ASCIIRules
  // and VerifyDnsLength off (the last two are ICU's defaults; hyphen and length errors
  // are ignored below), CheckBidi and CheckJoiners on, nontransitional processing.
  // uidna_nameToASCII keeps no state, so one instance serves every thread.
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  const std::u16string source = to_utf16(domain);
  std::u16string dest(source.size() * 2 + 64, u'\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uidna_nameToASCII(idna, reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                        reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    dest.assign(static_cast<std::size_t>(length), u'\0');
    length =
        uidna_nameToASCII(idna, reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                          reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()), &info, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~kIgnored) != 0) return std::nullopt;
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    if (dest[static_cast<std::size_t>(i)] > 0x7F) return std::nullopt;
    out += static_cast<char>(dest[static_cast<std::size_t>(i)]);
  }
  return out;
}

// Tells whether lower-casing alone is enough for domain_to_ascii. Non-ASCII bytes need mapping,
// and a label starting with "xn--" in either case has to be decoded and checked by ICU. The loop
// runs one step past the last byte so that the final label, which has no dot after it, is looked
// at too.
bool needs_uts46(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i < domain.size() && static_cast<unsigned char>(domain[i]) > 0x7F) return true;
    if (i == domain.size() || domain[i] == '.') {
      const std::string_view label = domain.substr(label_start, i - label_start);
      if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
          label[3] == '-') {
        return true;
      }
      label_start = i + 1;
    }
  }
  return false;
}

std::string percent_decode_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hexadecimal; otherwise the "%" is copied as it is, so "%zz"
    // and a final "%4" survive unchanged. "%41" gives 4 * 16 + 1 = 65, the letter "A". The decoded
    // bytes need not form valid UTF-8.
    if (text[i] == '%' && i + 2 < text.size() + 0 && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- Paths ---------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// The path encoder leaves "%" alone, so an escaped dot reaches this test as "%2e" or "%2E" and has
// to count as a dot, or "/a/%2e%2e/b" would keep both segments.
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

}  // namespace

// ---- The parser ----------------------------------------------------------------

class UrlParser {
 public:
  // The URL record while it is being built; `path` holds segments of a hierarchical path.
  struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::vector<std::string> path;
    // Used instead of `path` when has_opaque_path is set, as for "mailto:a@b"; such a path has no
    // segments and its dots mean nothing.
    std::string opaque_path;
    bool has_opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Remembers the scheme test so that it is not repeated for each byte. It is updated by
    // set_scheme alone, so assigning `scheme` directly would leave it wrong.
    bool is_special = false;

    bool special() const { return is_special; }
    void set_scheme(std::string value) {
      scheme = std::move(value);
      is_special = is_special_scheme(scheme);
    }

    void shorten_path() {
      if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
      if (!path.empty()) path.pop_back();
    }
  };

  // Undoes url_of so that a base URL can lend its parts. They were encoded when the base was
  // parsed and are copied as they are.
  static Record record_of(const Url& url) {
    Record record;
    record.set_scheme(url.scheme_);
    record.username = url.username_;
    record.password = url.password_;
    record.host = url.host_;
    record.port = url.port_;
    record.has_opaque_path = url.opaque_path_;
    if (url.opaque_path_) {
      record.opaque_path = url.path_;
    } else {
      record.path = split_path(url.path_);
    }
    record.query = url.query_;
    record.fragment = url.fragment_;
    return record;
  }

  static std::vector<std::string> split_path(std::string_view serialized) {
    std::vector<std::string> segments;
    // No path and "/" are different things: the first gives no segments, the second one empty
    // segment. "/a/" gives "a" and an empty segment, and url_of restores each of these by writing
    // a "/" before every segment.
    if (serialized.empty()) return segments;
    std::size_t start = 1;  // a hierarchical path starts with "/"
    while (true) {
      const std::size_t slash = serialized.find('/', start);
      segments.emplace_back(
          serialized.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    return segments;
  }

  static Url url_of(Record&& record) {
    Url url;
    url.scheme_ = std::move(record.scheme);
    url.username_ = std::move(record.username);
    url.password_ = std::move(record.password);
    url.host_ = std::move(record.host);
    url.port_ = record.port;
    url.opaque_path_ = record.has_opaque_path;
    if (record.has_opaque_path) {
      url.path_ = std::move(record.opaque_path);
    } else {
      for (const auto& segment : record.path) {
        url.path_ += '/';
        url.path_ += segment;
      }
    }
    url.query_ = std::move(record.query);
    url.fragment_ = std::move(record.fragment);

    // The href is put together once, here, from the fields just set and is then stored beside
    // them; a change to the fields afterwards would not show up in it.
    std::string& href = url.href_;
    href.reserve(url.scheme_.size() + url.path_.size() + 32);
    href = url.scheme_;
    href += ':';
    if (url.host_) {
      href += "//";
      if (!url.username_.empty() || !url.password_.empty()) {
        href += url.username_;
        if (!url.password_.empty()) {
          href += ':';
          href += url.password_;
        }
        href += '@';
      }
      href += *url.host_;
      if (url.port_) {
        href += ':';
        href += std::to_string(*url.port_);
      }
    } else if (!url.opaque_path_ && url.path_.size() > 1 && url.path_[0] == '/' && url.path_[1] == '/') {
      // Without this a path starting with an empty segment would read as a host.
      href += "/.";
    }
    href += url.path_;
    if (url.query_) {
      href += '?';
      href += *url.query_;
    }
    if (url.fragment_) {
      href += '#';
      href += *url.fragment_;
    }
    return url;
  }

  // Runs the path state over all of `input` the way the pathname setter does ("?" and
  // "#" are part of the path), appending to `record`'s path.
  static void parse_path_only(Record& record, std::string_view input) {
    std::string buffer;
    const bool special = record.special();
    std::size_t pointer = 0;
    // One leading separator is skipped, because each stored segment gets its own "/" on output;
    // keeping it would turn "/a" into "//a".
    if (special) {
      if (!input.empty() && (input[0] == '/' || input[0] == '\\')) pointer = 1;
    } else if (!input.empty() && input[0] == '/') {
      pointer = 1;
    }
    // The loop also runs once for kEof, which closes the last segment. Empty input therefore still
    // yields one empty segment, that is, the path "/".
    for (;; ++pointer) {
      const int c = pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : kEof;
      if (c == kEof || c == '/' || (special && c == '\\')) {
        end_segment(record, buffer, c, special);
        if (c == kEof) break;
      } else {
        append_percent_encoded(buffer, static_cast<unsigned char>(c), PercentEncodeSet::path);
      }
    }
  }

  static void end_segment(Record& record, std::string& buffer, int c, bool special) {
    const bool slash = c == '/' || (special && c == '\\');
    if (is_double_dot_segment(buffer)) {
      record.shorten_path();
      // With no slash after the dots, an empty segment keeps the trailing slash: "/a/b/.." becomes
      // "/a/" and not "/a". When a slash does follow, the next segment provides it. The single dot
      // below works the same way.
      if (!slash) record.path.emplace_back();
    } else if (is_single_dot_segment(buffer)) {
      if (!slash) record.path.emplace_back();
    } else {
      // "C|" becomes "C:" as the first segment of a file URL only, so that shorten_path can
      // recognise the drive letter later on.
      if (record.scheme == "file" && record.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
      record.path.push_back(std::move(buffer));
    }
    // Needed after the move above as well, since a moved-from string has no specified content and
    // the caller goes on appending to it.
    buffer.clear();
  }

  // The serialized origin of an http or https URL with a plain host, as an Origin
  // header carries one on every bridge call: "http" or "https", "://", a host of
  // lower-case ASCII letters, digits, "-" and "." whose labels are not empty and whose
  // last label starts with a letter (so no label needs UTS #46 and the host is no IPv4
  // number), or a dotted-quad IPv4 address already in its serialized form, then
  // optionally ":" and one to five digits. For such input the full parser's result
  // follows directly; anything else (upper case, "xn--" labels, IPv6, other schemes, an
  // empty port, a path, spaces) is left to it.
  // Fills `url` and returns true for such input; leaves it alone otherwise.
  static bool parse_serialized_origin(std::string_view input, Url& url) {
    std::string_view scheme;
    if (input.substr(0, 7) == "http://") {
      scheme = "http";
    } else if (input.substr(0, 8) == "https://") {
      scheme = "https";
    } else {
      return false;
    }
    // Skips the scheme and the three characters of "://".
    const std::string_view rest = input.substr(scheme.size() + 3);
    // Without a colon this is npos, and taking npos characters then yields the whole rest as the
    // host. A path, query or credentials cannot slip through, since their delimiters fail both
    // host tests.
    const std::size_t colon = rest.find(':');
    const std::string_view host = rest.substr(0, colon);
    if (!is_plain_domain(host) && !is_serialized_ipv4(host)) return false;

    std::optional<std::uint16_t> port;
    if (colon != std::string_view::npos) {
      const std::string_view digits = rest.substr(colon + 1);
      // Five digits reach 99999 at most, so the sum below cannot overflow before it is compared
      // with 0xFFFF.
      if (digits.empty() || digits.size() > 5) return false;
      std::uint32_t value = 0;
      for (char c : digits) {
        if (!is_ascii_digit(c)) return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
      }
      if (value > 0xFFFF) return false;
      if (value != (scheme == "http" ? 80u : 443u)) port = static_cast<std::uint16_t>(value);
    }

    // Writing starts here, after the last test that can fail; that is how `url` stays unchanged
    // for refused input.
    url.scheme_ = scheme;
    url.host_ = std::string(host);
    url.port_ = port;
    url.path_ = "/";
    std::string& href = url.href_;
    href.reserve(scheme.size() + host.size() + 10);
    href = scheme;
    href += "://";
    href += host;
    if (port) {
      char buffer[8];
      auto written = std::to_chars(buffer, buffer + sizeof buffer, *port);
      href += ':';
      href.append(buffer, written.ptr);
    }
    href += '/';
    return true;
  }

  // Lower-case ASCII labels of letters, digits and "-", none empty, none starting with
  // "xn--", the last starting with a letter.
  static bool is_plain_domain(std::string_view host) {
    if (host.empty()) return false;
    std::size_t label_start = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
      if (i < host.size() && host[i] != '.') {
        const char c = host[i];
        if (!((c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '-')) return false;
        continue;
      }
      const std::string_view label = host.substr(label_start, i - label_start);
      if (label.empty() || label.substr(0, 4) == "xn--") return false;
      // Thanks to this test ends_in_a_number could not hold for an accepted host, so skipping the
      // IPv4 step changes nothing. A trailing dot leaves an empty last label and goes to the full
      // parser.
      if (i == host.size() && !(label[0] >= 'a' && label[0] <= 'z')) return false;
      label_start = i + 1;
    }
    return true;
  }

  // Four dot-separated decimal numbers up to 255, without leading zeros: the form the
  // parser serializes an IPv4 address to.
  static bool is_serialized_ipv4(std::string_view host) {
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = host.find('.', start);
      const std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
      // At most three digits keeps the sum small. "127.1" passes this loop but has just two parts,
      // so it is left to the full parser, which expands it to 127.0.0.1.
      if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
      unsigned value = 0;
      for (char c : part) {
        if (!is_ascii_digit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value > 255 || ++parts > 4) return false;
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return parts == 4;
  }

  static Result<Url> parse(std::string_view raw_input, const Url* base_url) {
    // Leading and trailing C0 controls and spaces go, then every tab and newline.
    std::size_t begin = 0;
    std::size_t end = raw_input.size();
    while (begin < end && static_cast<unsigned char>(raw_input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(raw_input[end - 1]) <= 0x20) --end;
    std::string_view trimmed = raw_input.substr(begin, end - begin);
    std::string cleaned;
    bool has_tab_or_newline = false;
    for (char c : trimmed) has_tab_or_newline = has_tab_or_newline || c == '\t' || c == '\n' || c == '\r';
    if (has_tab_or_newline) {
      cleaned.reserve(trimmed.size());
      for (char c : trimmed) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
      }
      trimmed = cleaned;
    }
    if (!is_valid_utf8(trimmed)) {
      cleaned = utf8_lossy(trimmed);
      trimmed = cleaned;
    }
    const std::string_view input = trimmed;

    std::optional<Record> base_storage;
    const Record* base = nullptr;
    if (base_url != nullptr) {
      base_storage = record_of(*base_url);
      base = &*base_storage;
    }

    enum class State {
      scheme_start,
      scheme,
      no_scheme,
      special_relative_or_authority,
      path_or_authority,
      relative,
      relative_slash,
      special_authority_slashes,
      special_authority_ignore_slashes,
      authority,
      host,
      port,
      file,
      file_slash,
      file_host,
      path_start,
      path,
      opaque_path,
      query,
      fragment,
    };

    Record url;
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const Error failure{kInvalidUrl};

    auto remaining_starts_with = [&](std::size_t pointer, char c) {
      return pointer + 1 < input.size() && input[pointer + 1] == c;
    };
    // End of the run of bytes from `from` on that are neither encoded nor stop the
    // current state; such a run is copied in one go instead of byte by byte.
    auto plain_run_end = [&](std::size_t from, const RunTable& table) {
      std::size_t end = from;
      while (end < input.size() && !table.stops[static_cast<unsigned char>(input[end])]) ++end;
      return end;
    };

    // `pointer` may step one before the start ("start over"), hence the signed type.
    for (std::ptrdiff_t pointer = 0;; ++pointer) {
      const auto index = static_cast<std::size_t>(pointer);
      const int c = pointer >= 0 && index < input.size() ? static_cast<unsigned char>(input[index]) : kEof;
      switch (state) {
        case State::scheme_start:
          if (is_ascii_alpha(c)) {
            buffer += ascii_lower(static_cast<char>(c));
            state = State::scheme;
          } else {
            state = State::no_scheme;
            --pointer;
          }
          break;

        case State::scheme:
          if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
            buffer += ascii_lower(static_cast<char>(c));
          } else if (c == ':') {
            url.set_scheme(std::move(buffer));
            buffer.clear();
            if (url.scheme == "file") {
              state = State::file;
            } else if (url.special() && base != nullptr && base->scheme == url.scheme) {
              state = State::special_relative_or_authority;
            } else if (url.special()) {
              state = State::special_authority_slashes;
            } else if (remaining_starts_with(index, '/')) {
              state = State::path_or_authority;
              ++pointer;
            } else {
              url.has_opaque_path = true;
              state = State::opaque_path;
            }
          } else {
            buffer.clear();
            state = State::no_scheme;
            pointer = -1;
          }
          break;

        case State::no_scheme:
          if (base == nullptr || (base->has_opaque_path && c != '#')) return failure;
          if (base->has_opaque_path && c == '#') {
            url.set_scheme(base->scheme);
            url.has_opaque_path = true;
            url.opaque_path = base->opaque_path;
            url.query = base->query;
            url.fragment = std::string{};
            state = State::fragment;
          } else if (base->scheme != "file") {
            state = State::relative;
            --pointer;
          } else {
            state = State::file;
            --pointer;
          }
          break;

        case State::special_relative_or_authority:
          if (c == '/' && remaining_starts_with(index, '/')) {
            state = State::special_authority_ignore_slashes;
            ++pointer;
          } else {
            state = State::relative;
            --pointer;
          }
          break;

        case State::path_or_authority:
          if (c == '/') {
            state = State::authority;
          } else {
            state = State::path;
            --pointer;
          }
          break;

        case State::relative:
          url.set_scheme(base->scheme);
          if (c == '/' || (url.special() && c == '\\')) {
            state = State::relative_slash;
          } else {
            url.username = base->username;
            url.password = base->password;
            url.host = base->host;
            url.port = base->port;
            url.path = base->path;
            url.query = base->query;
            if (c == '?') {
              url.query = std::string{};
              state = State::query;
            } else if (c == '#') {
              url.fragment = std::string{};
              state = State::fragment;
            } else if (c != kEof) {
              url.query.reset();
              url.shorten_path();
              state = State::path;
              --pointer;
            }
          }
          break;

        case State::relative_slash:
          if (url.special() && (c == '/' || c == '\\')) {
            state = State::special_authority_ignore_slashes;
          } else if (c == '/') {
            state = State::authority;
          } else {
            url.username = base->username;
            url.password = base->password;
            url.host = base->host;
            url.port = base->port;
            state = State::path;
            --pointer;
          }
          break;

        case State::special_authority_slashes:
          state = State::special_authority_ignore_slashes;
          if (c == '/' && remaining_starts_with(index, '/')) {
            ++pointer;
          } else {
            --pointer;
          }
          break;

        case State::special_authority_ignore_slashes:
          if (c != '/' && c != '\\') {
            state = State::authority;
            --pointer;
          }
          break;

        case State::authority:
          if (c == '@') {
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char byte : buffer) {
              if (byte == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_percent_encoded(password_token_seen ? url.password : url.username,
                                     static_cast<unsigned char>(byte), PercentEncodeSet::userinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return failure;
            pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::host;
          } else {
            const std::size_t end = plain_run_end(index, kAuthorityRun);
            if (end > index) {
              buffer.append(input.substr(index, end - index));
              pointer = static_cast<std::ptrdiff_t>(end) - 1;
            } else {
              buffer += static_cast<char>(c);
            }
          }
          break;

        case State::host:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return failure;
            auto host = parse_host(buffer, !url.special());
            if (!host) return failure;
            url.host = std::move(host).value();
            buffer.clear();
            state = State::port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
            --pointer;
            if (url.special() && buffer.empty()) return failure;
            auto host = parse_host(buffer, !url.special());
            if (!host) return failure;
            url.host = std::move(host).value();
            buffer.clear();
            state = State::path_start;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            const std::size_t end = plain_run_end(index + 1, kHostRun);
            buffer.append(input.substr(index, end - index));
            pointer = static_cast<std::ptrdiff_t>(end) - 1;
          }
          break;

        case State::port:
          if (is_ascii_digit(c)) {
            buffer += static_cast<char>(c);
            // Leading zeros do not count; anything longer than 5 significant digits is too large.
            if (buffer.size() > 5 && buffer[0] == '0') buffer.erase(0, 1);
            if (buffer.size() > 5) return failure;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char digit : buffer) port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              if (port > 65535) return failure;
              const auto default_value = default_port(url.scheme);
              if (default_value && *default_value == port) {
                url.port.reset();
              } else {
                url.port = static_cast<std::uint16_t>(port);
              }
              buffer.clear();
            }
            state = State::path_start;
            --pointer;
          } else {
            return failure;
          }
          break;

        case State::file:
          url.set_scheme("file");
          url.host = std::string{};
          if (c == '/' || c == '\\') {
            state = State::file_slash;
          } else if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            url.path = base->path;
            url.query = base->query;
            if (c == '?') {
              url.query = std::string{};
              state = State::query;
            } else if (c == '#') {
              url.fragment = std::string{};
              state = State::fragment;
            } else if (c != kEof) {
              url.query.reset();
              if (!starts_with_windows_drive_letter(input.substr(index))) {
                url.shorten_path();
              } else {
                url.path.clear();
              }
              state = State::path;
              --pointer;
            }
          } else {
            state = State::path;
            --pointer;
          }
          break;

        case State::file_slash:
          if (c == '/' || c == '\\') {
            state = State::file_host;
          } else {
            if (base != nullptr && base->scheme == "file") {
              url.host = base->host;
              if (!starts_with_windows_drive_letter(input.substr(index)) && !base->path.empty() &&
                  is_normalized_windows_drive_letter(base->path[0])) {
                url.path.push_back(base->path[0]);
              }
            }
            state = State::path;
            --pointer;
          }
          break;

        case State::file_host:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --pointer;
            if (is_windows_drive_letter(buffer)) {
              // The drive letter stays in the buffer and becomes the first path segment.
              state = State::path;
            } else if (buffer.empty()) {
              url.host = std::string{};
              state = State::path_start;
            } else {
              auto host = parse_host(buffer, false);
              if (!host) return failure;
              url.host = *host == "localhost" ? std::string{} : std::move(host).value();
              buffer.clear();
              state = State::path_start;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case State::path_start:
          if (url.special()) {
            state = State::path;
            if (c != '/' && c != '\\') --pointer;
          } else if (c == '?') {
            url.query = std::string{};
            state = State::query;
          } else if (c == '#') {
            url.fragment = std::string{};
            state = State::fragment;
          } else if (c != kEof) {
            state = State::path;
            if (c != '/') --pointer;
          }
          break;

        case State::path:
          if (c == kEof || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
            end_segment(url, buffer, c, url.special());
            if (c == '?') {
              url.query = std::string{};
              state = State::query;
            } else if (c == '#') {
              url.fragment = std::string{};
              state = State::fragment;
            }
          } else {
            const std::size_t end = plain_run_end(index, kPathRun);
            if (end > index) {
              buffer.append(input.substr(index, end - index));
              pointer = static_cast<std::ptrdiff_t>(end) - 1;
            } else {
              append_percent_encoded(buffer, static_cast<unsigned char>(c), PercentEncodeSet::path);
            }
          }
          break;

        case State::opaque_path:
          if (c == '?' || c == '#') {
            // Spaces right before the query or fragment do not belong to the path.
            while (!url.opaque_path.empty() && url.opaque_path.back() == ' ') url.opaque_path.pop_back();
            if (c == '?') {
              url.query = std::string{};
              state = State::query;
            } else {
              url.fragment = std::string{};
              state = State::fragment;
            }
          } else if (c != kEof) {
            append_percent_encoded(url.opaque_path, static_cast<unsigned char>(c), PercentEncodeSet::c0_control);
          }
          break;

        case State::query:
          // Each byte is encoded on its own, so encoding as it comes equals encoding the
          // whole buffer at the end.
          if (c == '#') {
            url.fragment = std::string{};
            state = State::fragment;
          } else if (c != kEof) {
            const auto set = url.special() ? PercentEncodeSet::special_query : PercentEncodeSet::query;
            const std::size_t end = plain_run_end(index, url.special() ? kSpecialQueryRun : kQueryRun);
            if (end > index) {
              url.query->append(input.substr(index, end - index));
              pointer = static_cast<std::ptrdiff_t>(end) - 1;
            } else {
              append_percent_encoded(*url.query, static_cast<unsigned char>(c), set);
            }
          }
          break;

        case State::fragment:
          if (c != kEof) {
            const std::size_t end = plain_run_end(index, kFragmentRun);
            if (end > index) {
              url.fragment->append(input.substr(index, end - index));
              pointer = static_cast<std::ptrdiff_t>(end) - 1;
            } else {
              append_percent_encoded(*url.fragment, static_cast<unsigned char>(c), PercentEncodeSet::fragment);
            }
          }
          break;
      }
      if (c == kEof && pointer >= 0 && static_cast<std::size_t>(pointer) >= input.size()) break;
    }
    return url_of(std::move(url));
  }
};

// ---- Public functions ------------------------------------------------------------

bool is_special_scheme(std::string_view scheme) {
  // The comparison is exact, so the scheme must be in lower case already; the scheme state lowers
  // each letter as it reads it.
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // Schemes without a default, "file" among them, keep whatever port they are given.
  return std::nullopt;
}

// Works on bytes and not on characters, so the two UTF-8 bytes of "é" become "%C3%A9".
std::string percent_encode(std::string_view text, PercentEncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_percent_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view text) { return percent_decode_bytes(text); }

std::string to_valid_utf8(std::string_view text) { return is_valid_utf8(text) ? std::string(text) : utf8_lossy(text); }

// Plain ASCII domains are just lower-cased and skip ICU. Both routes then meet the same final
// checks.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (!needs_uts46(domain)) {
    result.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) result[i] = ascii_lower(domain[i]);
  } else {
    auto converted = uts46_to_ascii(domain);
    if (!converted) return Error{kInvalidDomain};
    result = std::move(*converted);
  }
  // A mapping may remove characters, so a domain that was not empty can become so, for example one
  // made of a soft hyphen alone.
  if (result.empty()) return Error{kInvalidDomain};
  for (char c : result) {
    // Checked after the conversion because mapping can produce delimiters: a full-width "／" turns
    // into "/", which would otherwise end the host early in the serialized URL.
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return Error{kInvalidDomain};
  }
  return result;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input[0] == '[') {
    // A lone "[" fails here as well, so the length computed below cannot wrap around.
    if (input.back() != ']') return Error{kInvalidHost};
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return Error{kInvalidHost};
    return serialize_ipv6(*address);
  }
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return Error{kInvalidHost};
    }
    return percent_encode(input, PercentEncodeSet::c0_control);
  }
  std::string decoded;
  if (input.find('%') != std::string_view::npos) decoded = percent_decode(input);
  // Without a "%" the input is used directly and no copy is made; `decoded` is then still empty.
  auto ascii = domain_to_ascii(decoded.empty() && input.find('%') == std::string_view::npos ? input : decoded);
  if (!ascii) return Error{kInvalidHost};
  // Tested on the converted text, so digits that ICU mapped to ASCII count too. A name such as
  // "a.1" has to be a valid IPv4 address and is therefore refused.
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return Error{kInvalidHost};
    return serialize_ipv4(*address);
  }
  return ascii;
}

std::string canonicalize_path(std::string_view input, bool special) {
  UrlParser::Record record;
  // The scheme serves only to choose whether backslashes separate segments. Neither value is
  // "file", so drive letters get no special treatment here.
  record.set_scheme(special ? "https" : "x");
  UrlParser::parse_path_only(record, input);
  std::string out;
  for (const auto& segment : record.path) {
    out += '/';
    out += segment;
  }
  return out;
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  if (base == nullptr) {
    Url url;
    // A refused shortcut leaves nothing behind, and the full parser starts from the original
    // input.
    if (UrlParser::parse_serialized_origin(input, url)) return url;
  }
  return UrlParser::parse(input, base);
}

std::optional<Url> Url::parse_serialized_origin(std::string_view input) {
  Url url;
  if (!UrlParser::parse_serialized_origin(input, url)) return std::nullopt;
  return url;
}

// Goes straight to the state machine, even for input the origin shortcut would accept.
Result<Url> Url::parse_full(std::string_view input, const Url* base) { return UrlParser::parse(input, base); }

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  // The base is parsed without a base of its own, so it has to be absolute. If it fails, its error
  // is returned and the input is not looked at.
  auto base_url = UrlParser::parse(base, nullptr);
  if (!base_url) return base_url;
  return UrlParser::parse(input, &*base_url);
}

bool Url::is_special() const { return is_special_scheme(scheme_); }
std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string{}; }
std::string Url::host() const {
  if (!host_) return {};
  return port_ ? *host_ + ":" + std::to_string(*port_) : *host_;
}
// A missing query and an empty one both give an empty string here, although the href of the latter
// still ends in "?". The same goes for hash().
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string{}; }
std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string{}; }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = Url::parse(path_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

// Looks for a short text that leads back to `url` when resolved against `base`. Without a common
// scheme, host and port, or when a path is opaque, there is none and the result is empty.
std::optional<std::string> relative_reference(const Url& base, const Url& url) {
  if (base.has_opaque_path() || url.has_opaque_path()) return std::nullopt;
  if (base.scheme() != url.scheme() || base.host_value() != url.host_value() ||
      base.port_number() != url.port_number()) {
    return std::nullopt;
  }
  std::string suffix;
  if (url.query()) {
    suffix += '?';
    suffix += *url.query();
  }
  if (url.fragment()) {
    suffix += '#';
    suffix += *url.fragment();
  }
  // A reference without an authority keeps the base's credentials, and one without a
  // path keeps the base's path (and, without a query, its query), so those cases need
  // the authority written out.
  if (base.username() != url.username() || base.password() != url.password() || url.pathname().empty()) {
    std::string reference = "//";
    if (!url.username().empty() || !url.password().empty()) {
      reference += url.username();
      if (!url.password().empty()) reference += ":" + url.password();
      reference += '@';
    }
    reference += url.host();
    reference += url.pathname();
    reference += suffix;
    return reference;
  }

  // Segments are compared as views into the serialized paths: no allocation per segment.
  auto segments = [](std::string_view path, std::vector<std::string_view>& out) {
    if (path.empty()) return;
    std::size_t start = 1;
    while (true) {
      const std::size_t slash = path.find('/', start);
      out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  std::vector<std::string_view> base_segments;
  std::vector<std::string_view> url_segments;
  segments(base.pathname(), base_segments);
  segments(url.pathname(), url_segments);
  // Resolving drops the last base segment, so only those before it can be shared or climbed out
  // of: "/a/b/c" has two.
  const std::size_t directory = base_segments.empty() ? 0 : base_segments.size() - 1;
  std::size_t common = 0;
  // The second condition holds back the last segment of `url`, so there is something left to write
  // and url_segments[common] stays in range below. For base "/a/b/c" and url "/a/d" one segment is
  // shared, one "../" leaves "b", and the result is "../d".
  while (common < directory && common + 1 < url_segments.size() && base_segments[common] == url_segments[common]) {
    ++common;
  }
  std::string path;
  for (std::size_t i = common; i < directory; ++i) path += "../";
  for (std::size_t i = common; i < url_segments.size(); ++i) {
    if (i != common) path += '/';
    path += url_segments[i];
  }
  // Without "./" an empty text would mean the base itself, a leading "/" an absolute
  // path (or an authority) and a ":" in the first segment a scheme.
  if (path.empty() || path[0] == '/' ||
      (common == directory && url_segments[common].find(':') != std::string_view::npos)) {
    // For base "/a/b" and url "/a/" the text is empty at this point and becomes "./". The colon
    // test applies only if no "../" was written, since after one the first segment can no longer
    // be taken for a scheme.
    path.insert(0, "./");
  }
  if (url.scheme() == "file") {
    // Drive letters cannot be climbed above and are carried over from the base, so a
    // file reference is checked, with an absolute path as the fallback.
    for (const std::string& candidate : {path + suffix, url.pathname() + suffix}) {
      auto resolved = Url::parse(candidate, &base);
      if (resolved && *resolved == url) return candidate;
    }
    return std::nullopt;
  }
  return path + suffix;
}

}  // namespace tenquill::support
