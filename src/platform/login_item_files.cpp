#include "platform/login_item_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/posix/secure_random.hpp"
#include "support/file_paths.hpp"

namespace tenquill::platform {

using support::Result;
using support::Status;

namespace {

// Names tried for a temporary before giving up: with random names a second one is
// taken only when something was planted.
constexpr int kTemporaryTries = 4;

Status write_all(int fd, const std::string& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    // A write may take only part of the data: if 60 of 100 bytes go out, the next round starts at
    // offset 60 with 40 left. An interrupted call wrote nothing and is retried from the same
    // offset.
    ssize_t count = ::write(fd, content.data() + written, content.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return file_failure(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  return {};
}

}  // namespace

support::Error file_failure(int code) { return support::Error::from_errno(support::os_error_text(code), code); }

Result<std::string> random_temporary_name(const std::string& path) {
  std::array<std::uint8_t, 8> bytes{};
  TENQUILL_TRY(fill_secure_random(bytes));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = path + ".";
  for (std::uint8_t byte : bytes) {
    name += kDigits[byte >> 4];
    name += kDigits[byte & 0xF];
  }
  return name + ".partial";
}

Status write_whole_file(const std::string& path, const std::string& content) {
  return write_whole_file(path, content, random_temporary_name);
}

Status write_whole_file(const std::string& path, const std::string& content, const TemporaryName& temporary_name) {
  std::string partial;
  int fd = -1;
  for (int tries = 1; fd < 0; ++tries) {
    TENQUILL_TRY_ASSIGN(partial, temporary_name(path));
    // O_EXCL: made here and now, never an existing file or the target of a link.
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && (errno != EEXIST || tries == kTemporaryTries)) return file_failure(errno);
  }
  Status status = write_all(fd, content);
  // A failed close can be the first report of a failed write (a full disk over NFS).
  if (::close(fd) != 0 && errno != EINTR && status) status = file_failure(errno);
  if (status && ::rename(partial.c_str(), path.c_str()) != 0) status = file_failure(errno);
  if (!status) ::unlink(partial.c_str());  // best effort: the failure reported is the write's
  return status;
}

Result<std::string> LoginItemFiles::entry_file(std::string_view name) const {
  auto where = folder();
  if (!where) return where;
  return *where + "/" + std::string(name) + std::string(file_extension());
}

Status LoginItemFiles::enable(const LoginItem& item) {
  TENQUILL_TRY_ASSIGN(std::string where, folder());
  if (!support::path_exists(where)) TENQUILL_TRY(make_folder(where));
  TENQUILL_TRY_ASSIGN(std::string text, content(item));
  return write_whole_file(where + "/" + item.name + std::string(file_extension()), text);
}

Status LoginItemFiles::disable(std::string_view name) {
  TENQUILL_TRY_ASSIGN(std::string file, entry_file(name));
  // Absent is success; unlinking straight away leaves no gap between test and delete.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return file_failure(errno);
  return {};
}

Result<bool> LoginItemFiles::is_enabled(std::string_view name) const {
  TENQUILL_TRY_ASSIGN(std::string file, entry_file(name));
  // Presence alone counts: an entry written with another command line still reads as enabled.
  return support::path_exists(file);
}

}  // namespace tenquill::platform
