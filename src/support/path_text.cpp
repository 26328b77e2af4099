/*
 * Works on path text alone by splitting it at "/" and putting it back together. Joining and
 * resolving both build one raw string first and leave "." and ".." and doubled separators to the
 * normalizer, while the functions that take a path apart strip trailing separators before looking
 * for the last "/".
 */
#include "support/path_text.hpp"

namespace tenquill::support {

namespace {

// Stops at one character, so "/" and "///" both end as "/" and the root is never emptied.
std::string_view strip_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  bool trailing = path.back() == '/';
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // With "a/" the last round starts at path.size() and sees an empty segment; the next start lies
  // past the end and stops the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == ".") {
      // nothing
    } else if (segment == "..") {
      // A kept ".." cannot be cancelled by another: "../a/../.." becomes "../..", while
      // "/a/../../b" becomes "/b".
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!absolute) {
        segments.push_back(segment);
      }
    } else {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) result += '/';
    result += segments[i];
  }
  // "a/.." leaves no segments and gives "."; "a/../" gives "./". The root already ends in "/" and
  // gets no second one.
  if (result.empty()) result.push_back('.');
  if (trailing && result.back() != '/') result += '/';
  return result;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // A later part with a leading "/" does not restart the path: "a" and "/b" give "a/b", unlike in
  // resolve_path.
  return normalize_path(joined);
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_separators(path);
  std::size_t last = path.rfind('/');
  if (last == std::string_view::npos) return ".";
  // Strips again because separators may be doubled before the last segment: "/a//b" is cut to
  // "/a/", then to "/a".
  std::string_view parent = strip_trailing_separators(path.substr(0, last));
  if (parent.empty() || parent == "/") return "/";
  return std::string(parent);
}

std::string path_basename(std::string_view path, const std::optional<std::string>& ext) {
  path = strip_trailing_separators(path);
  if (path == "/") return "";
  std::size_t last = path.rfind('/');
  std::string name(last == std::string_view::npos ? path : path.substr(last + 1));
  if (ext && !ext->empty() && name.size() > ext->size() &&
      name.compare(name.size() - ext->size(), ext->size(), *ext) == 0) {
    name.resize(name.size() - ext->size());
  }
  return name;
}

std::string path_extname(std::string_view path) {
  std::string name = path_basename(path, std::nullopt);
  // Without this case the search below would find the second dot of ".." and return "." as its
  // extension.
  if (name == "..") return "";
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string resolve_path(const std::vector<std::string>& parts, std::string_view base) {
  // Collected right to left, then joined in order.
  std::vector<std::string> used;
  bool absolute = false;
  // Parts "a", "/b", "c" collect "c", then "/b", and stop there, so "a" and the base go unused and
  // the result is "/b/c".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    used.push_back(*it);
    absolute = path_is_absolute(*it);
  }
  if (!absolute) used.emplace_back(base);
  std::string resolved;
  for (auto it = used.rbegin(); it != used.rend(); ++it) {
    if (!resolved.empty()) resolved.push_back('/');
    resolved.append(*it);
  }
  std::string normal = normalize_path(resolved);
  return std::string(strip_trailing_separators(normal));
}

}  // namespace tenquill::support
