/*
 * Enables, disables and looks up login items as files, with the folder, extension and text
 * supplied by the subclass. Enabling settles the folder and the text before it writes, so a
 * failure in either leaves an existing entry untouched. The path is worked out again on each call.
 */
#include "platform/login_item_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/file_paths.hpp"

namespace tenquill::platform {

using support::Result;
using support::Status;

namespace {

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

Status write_whole_file(const std::string& path, const std::string& content) {
  const std::string partial = path + ".partial";
  // O_TRUNC clears what an earlier attempt left behind, and O_NOFOLLOW makes the open fail if the
  // partial name is a symbolic link.
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return file_failure(errno);
  Status status = write_all(fd, content);
  // A failed close can be the first report of a failed write (a full disk over NFS).
  if (::close(fd) != 0 && errno != EINTR && status) status = file_failure(errno);
  // The rename waits for a successful write and close, so the old entry is replaced only by a
  // complete one.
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
