// Path texts as the page's path helpers expect them on a system with "/" as the
// separator: normalize, join, dirname, basename, extname, is_absolute and resolve,
// with the results familiar from JavaScript's own path module. Pure functions over
// text; nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tenquill::support {

inline constexpr std::string_view kPathSeparator = "/";
inline constexpr std::string_view kPathDelimiter = ":";

// Removes "." segments, folds ".." into the segment before it (above the root, ".."
// disappears; in a relative path it stays) and repeated separators; keeps one
// trailing separator. The empty path is ".".
std::string normalize_path(std::string_view path);
// The non-empty parts joined with "/" and normalized; "." when none is left.
std::string join_paths(const std::vector<std::string>& parts);
// Everything before the last segment: "." for a bare name, "/" at the root.
std::string path_dirname(std::string_view path);
// The last segment without trailing separators; `ext` is cut off its end when the
// segment ends with it and is longer than it.
std::string path_basename(std::string_view path, const std::optional<std::string>& ext);
// From the last "." of the last segment on; "" when there is none or the segment
// only starts with one (".bashrc").
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);
// The parts applied from the right until one is absolute, then on `base` (an absolute
// folder), normalized, without a trailing separator.
std::string resolve_path(const std::vector<std::string>& parts, std::string_view base);

}  // namespace tenquill::support
