/*
 * Handles slash-separated paths in two ways: canonical_path and path_exists ask the file system,
 * while the other functions work on the text alone and so neither follow links nor need the path
 * to exist.
 */
#include "support/file_paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tenquill::support {

Result<std::string> canonical_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    int code = errno;
    return Error::from_errno(os_error_text(code), code);
  }
  return std::string(resolved.get());
}

std::string lexically_normal(std::string_view path) {
  bool absolute = is_absolute_path(path);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // A ".." cancels the named part before it; with none left, a relative path keeps it and an
      // absolute one drops it: "a/../../b" gives "../b", "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  if (absolute) out.push_back('/');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i].data(), parts[i].size());
  }
  if (out.empty()) out.push_back('.');
  return out;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool path_exists(const std::string& path) {
  struct stat info {};
  // stat follows links, so a dangling link counts as missing, as does a path that cannot be
  // examined.
  return stat(path.c_str(), &info) == 0;
}

std::string parent_path(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // A trailing slash counts as the last one: "a/b/" gives "a/b".
  return std::string(path.substr(0, slash));
}

}  // namespace tenquill::support
