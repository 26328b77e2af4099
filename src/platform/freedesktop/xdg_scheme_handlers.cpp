#include "platform/freedesktop/xdg_scheme_handlers.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/freedesktop/xdg_autostart_entry.hpp"
#include "platform/login_item_files.hpp"
#include "platform/user_folders.hpp"
#include "support/file_paths.hpp"

namespace tenquill::platform::freedesktop {

using support::Error;
using support::Result;
using support::Status;

namespace {

std::string scheme_type(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GAppInfo, GObjectUnref>;

// The scheme's handler as the desktop resolves it now. GIO watches the folders it
// reads, so an entry written meanwhile is seen once its change is noticed.
AppInfo default_handler(std::string_view scheme) {
  return AppInfo(g_app_info_get_default_for_uri_scheme(std::string(scheme).c_str()));
}

// The program an application starts, as an absolute path with links resolved; none
// when it cannot be found.
std::optional<std::string> program_of(GAppInfo* info) {
  const char* executable = g_app_info_get_executable(info);
  if (executable == nullptr || *executable == '\0') return std::nullopt;
  gchar* found = g_find_program_in_path(executable);
  if (found == nullptr) return std::nullopt;
  auto canonical = support::canonical_path(found);
  g_free(found);
  if (!canonical) return std::nullopt;
  return std::move(canonical).value();
}

}  // namespace

std::string scheme_handler_entry_id(std::string_view identifier, std::string_view scheme) {
  return std::string(identifier) + "-" + std::string(scheme) + "-handler.desktop";
}

Result<std::string> scheme_handler_entry(std::string_view scheme, const SchemeHandlerProgram& handler) {
  auto exec = desktop_entry_exec_value({handler.program});
  if (!exec) return exec;
  return "[Desktop Entry]\nType=Application\nName=" + handler.name + "\nExec=" + *exec +
         " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + scheme_type(scheme) + ";\n";
}

Result<std::string> XdgSchemeHandlers::applications_folder() const {
  auto data = folders_.base_directory(BaseDirectory::data, "");
  if (!data) return data;
  return *data + "/applications";
}

Result<bool> XdgSchemeHandlers::register_if_unhandled(std::string_view scheme, const SchemeHandlerProgram& handler) {
  if (default_handler(scheme)) return false;
  if (auto registered = register_handler(scheme, handler); !registered) return std::move(registered).take_error();
  return true;
}

Status XdgSchemeHandlers::register_handler(std::string_view scheme, const SchemeHandlerProgram& handler) {
  auto folder = applications_folder();
  if (!folder) return std::move(folder).take_error();
  auto entry = scheme_handler_entry(scheme, handler);
  if (!entry) return std::move(entry).take_error();
  if (auto made = make_private_folders(*folder); !made) return made;
  const std::string id = scheme_handler_entry_id(handler.identifier, scheme);
  if (auto written = write_whole_file(*folder + "/" + id, *entry); !written) return written;
  std::vector<std::string> command{"xdg-mime", "default", id, scheme_type(scheme)};
  auto status = launcher_.spawn_and_wait(command);
  if (!status) return std::move(status).take_error();
  if (*status != 0) {
    return Error{"`xdg-mime default " + id + " " + scheme_type(scheme) + "` exited with status " +
                 std::to_string(*status)};
  }
  return {};
}

Status XdgSchemeHandlers::unregister_handler(std::string_view scheme, std::string_view identifier) {
  auto folder = applications_folder();
  if (!folder) return std::move(folder).take_error();
  const std::string path = *folder + "/" + scheme_handler_entry_id(identifier, scheme);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return file_failure(errno);
  return {};
}

Result<bool> XdgSchemeHandlers::is_registered(std::string_view scheme, const SchemeHandlerProgram& handler) const {
  AppInfo current = default_handler(scheme);
  if (!current) return false;
  return program_of(current.get()) == handler.program;
}

}  // namespace tenquill::platform::freedesktop
