// Writes XML property lists, the format macOS reads launch agents and bundle metadata
// from. The layout is the compact one launch agents are written in: the root element's
// lines indented by two spaces, a dictionary's keys and values each on a line of their
// own at the dictionary's indentation, an array with its elements on one line. No line
// feed follows the closing `</plist>`.
//
// Text is written as XML character data: "&", "<" and ">" become entities, a carriage
// return becomes a character reference (a parser would otherwise read it back as a
// line feed). Text that XML 1.0 cannot hold at all (invalid UTF-8, control characters
// other than tab, line feed and carriage return) is refused rather than written into a
// file no reader accepts. Any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace tenquill::support {

struct PlistValue;

using PlistArray = std::vector<PlistValue>;
// Keys in the order they are written.
using PlistDict = std::vector<std::pair<std::string, PlistValue>>;

struct PlistValue {
  std::variant<std::string, bool, PlistArray, PlistDict> value;

  PlistValue(std::string text) : value(std::move(text)) {}      // NOLINT(google-explicit-constructor)
  PlistValue(const char* text) : value(std::string(text)) {}    // NOLINT(google-explicit-constructor)
  PlistValue(bool flag) : value(flag) {}                        // NOLINT(google-explicit-constructor)
  PlistValue(PlistArray items) : value(std::move(items)) {}     // NOLINT(google-explicit-constructor)
  PlistValue(PlistDict entries) : value(std::move(entries)) {}  // NOLINT(google-explicit-constructor)
};

// The first two lines of every XML property list.
inline constexpr std::string_view kPlistXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
inline constexpr std::string_view kPlistDoctype =
    R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)";

// The whole document for `root`. Fails with "the text `{}` cannot be written in a
// property list" for text XML cannot hold.
[[nodiscard]] Result<std::string> write_xml_plist(const PlistValue& root);

// Text as XML character data; fails like write_xml_plist.
[[nodiscard]] Result<std::string> xml_character_data(std::string_view text);

}  // namespace tenquill::support
