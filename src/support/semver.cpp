#include "support/semver.hpp"

#include <charconv>
#include <vector>

namespace tenquill::support {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The digit check comes first because from_chars would accept "12x" up to the "x" and would take a
// sign for signed types; with digits only, the failure left to report is a value beyond 64 bits.
Result<std::uint64_t> parse_numeric(std::string_view text, std::string_view what) {
  if (!all_digits(text)) return Error{"invalid " + std::string(what) + " version number"};
  if (text.size() > 1 && text[0] == '0') return Error{"leading zero in " + std::string(what) + " version number"};
  std::uint64_t value = 0;
  auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (code != std::errc{} || end != text.data() + text.size()) {
    return Error{std::string(what) + " version number is too large"};
  }
  return value;
}

// Dot-separated identifiers; numeric pre-release identifiers have no leading zeros.
Status check_identifiers(std::string_view text, bool numeric_rule, std::string_view what) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty()) return Error{"empty identifier in " + std::string(what)};
    for (char c : piece) {
      if (!is_identifier_char(c)) return Error{"invalid character in " + std::string(what)};
    }
    // A lone "0" passes, "01" fails, and "0a" passes because it is not a number. With the rule
    // off, build metadata such as "+001" is accepted.
    if (numeric_rule && all_digits(piece) && piece.size() > 1 && piece[0] == '0') {
      return Error{"leading zero in " + std::string(what) + " identifier"};
    }
    if (dot == std::string_view::npos) return ok_status();
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view rest = text;
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
    if (auto checked = check_identifiers(version.build, false, "build metadata"); !checked)
      return std::move(checked).take_error();
  }
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
    if (auto checked = check_identifiers(version.pre_release, true, "pre-release"); !checked)
      return std::move(checked).take_error();
  }
  std::size_t first = rest.find('.');
  std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos ||
      rest.find('.', second + 1) != std::string_view::npos) {
    return Error{"expected a version of the form major.minor.patch"};
  }
  auto major = parse_numeric(rest.substr(0, first), "major");
  if (!major) return std::move(major).take_error();
  auto minor = parse_numeric(rest.substr(first + 1, second - first - 1), "minor");
  if (!minor) return std::move(minor).take_error();
  auto patch = parse_numeric(rest.substr(second + 1), "patch");
  if (!patch) return std::move(patch).take_error();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace tenquill::support
