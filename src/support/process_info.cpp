#include "support/process_info.hpp"

#include "support/utf8.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#if defined(__APPLE__)
#include <crt_externs.h>
#include <mach-o/dyld.h>
#endif

namespace tenquill::support {

std::vector<std::string> process_arguments() {
  std::vector<std::string> arguments;
#if defined(__APPLE__)
  int argc = *_NSGetArgc();
  char** argv = *_NSGetArgv();
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
#else
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Each argument ends in a NUL: "app\0-x\0" gives "app" and "-x", and an empty argument between
  // two NULs is kept. An unreadable file leaves the list empty.
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
#endif
  return arguments;
}

bool is_acceptable_launch_argument(std::string_view argument) {
  if (!is_valid_utf8(argument)) return false;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    auto byte = static_cast<unsigned char>(argument[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // U+0080 to U+009F: the two-byte sequences C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < argument.size() && static_cast<unsigned char>(argument[i + 1]) <= 0x9F) return false;
  }
  return true;
}

Result<std::string> executable_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  // A size of 0 makes this call fail on purpose and store the needed size, terminator included.
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return Error{"the executable path cannot be read"};
  path.resize(path.find('\0'));
  return path;
#else
  std::string path(PATH_MAX, '\0');
  while (true) {
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) {
      int code = errno;
      return Error::from_errno(os_error_text(code), code);
    }
    // readlink cuts a long path silently and adds no terminator, so a completely filled buffer may
    // hold a truncated path and is doubled for another try.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
#endif
}

std::string working_directory_utf8() {
  std::string buffer(PATH_MAX, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means only that the buffer is too small; any other error ends the attempt.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return is_valid_utf8(buffer) ? buffer : std::string{};
}

}  // namespace tenquill::support
