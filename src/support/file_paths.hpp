// Path operations that the services share: canonical paths with the system's error
// text, lexical normalisation, and the existence test. Paths are byte strings, as the
// file system has them. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tenquill::support {

// The absolute path with every symbolic link, "." and ".." resolved. Fails with the
// system's text ("No such file or directory") and its errno.
[[nodiscard]] Result<std::string> canonical_path(const std::string& path);

// "." and empty components dropped, ".." applied to what precedes it (never above the
// root). No file system access; the result of an absolute path is absolute.
std::string lexically_normal(std::string_view path);

bool is_absolute_path(std::string_view path);

// Whether anything (a file, a folder, a dangling link counts as absent) exists there.
bool path_exists(const std::string& path);

// The parent folder of a path, "/" for a top-level entry.
std::string parent_path(std::string_view path);

}  // namespace tenquill::support
