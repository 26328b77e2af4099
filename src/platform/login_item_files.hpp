// Login items kept as one file each in a per-user folder, the way both the launch
// agents of macOS and the autostart entries of freedesktop sessions are kept. A
// layout says where the folder is, how an entry is written and how a missing folder
// is made; the file handling is shared.
#pragma once

#include <functional>
#include <string>

#include "platform/login_items.hpp"

namespace tenquill::platform {

// Any thread.
class LoginItemFiles : public LoginItems {
 public:
  support::Status enable(const LoginItem& item) final;
  support::Status disable(std::string_view name) final;
  support::Result<bool> is_enabled(std::string_view name) const final;

 protected:
  // The folder of the entries, or why the user's folder is unknown.
  virtual support::Result<std::string> folder() const = 0;
  // The entry's file name after its name: ".plist", ".desktop".
  virtual std::string_view file_extension() const = 0;
  virtual support::Result<std::string> content(const LoginItem& item) const = 0;
  // Makes the missing folder; errors are the operating system's.
  virtual support::Status make_folder(const std::string& folder) const = 0;

 private:
  // The file of the entry named `name`, or why the user's folder is unknown.
  support::Result<std::string> entry_file(std::string_view name) const;
};

// The operating system's text and errno for a failed file operation.
support::Error file_failure(int code);

// Writes the whole file beside its place and moves it there in one step, so that a
// write that fails part-way (a full disk) leaves no truncated file that would read as
// an entry, and a file already there stays whole.
//
// The temporary is a new file of its own: its name is the path followed by a random
// part and ".partial", and it is created only where nothing is, so that a link planted
// there (symbolic or hard) is neither followed nor written through, and two writers
// never share one. A name that is taken is replaced by another, a few times.
[[nodiscard]] support::Status write_whole_file(const std::string& path, const std::string& content);

// The same with the temporaries' names from `temporary_name`, asked once a try with
// the path: for tests that plant something where the temporary goes.
using TemporaryName = std::function<support::Result<std::string>(const std::string& path)>;
[[nodiscard]] support::Status write_whole_file(const std::string& path, const std::string& content,
                                               const TemporaryName& temporary_name);

// The random temporary name of `write_whole_file`, or why the random source failed.
[[nodiscard]] support::Result<std::string> random_temporary_name(const std::string& path);

}  // namespace tenquill::platform
