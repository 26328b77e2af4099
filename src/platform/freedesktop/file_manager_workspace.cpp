#include "platform/freedesktop/file_manager_workspace.hpp"

#include <gio/gio.h>

#include <set>

#include "support/log.hpp"

namespace tenquill::platform::freedesktop {
namespace {

constexpr int kCallTimeoutMs = 5000;

// Asks the file manager over the session bus; false when none answers.
bool show_items_over_bus(const std::vector<std::string>& uris) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    support::log_debug(std::string("no session bus for the file manager: ") + error->message);
    g_error_free(error);
    return false;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    support::log_debug(std::string("the file manager did not show the items: ") + error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

support::Status FileManagerWorkspace::reveal_items(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::vector<std::string> uris;
  for (const auto& path : paths) {
    // Only absolute paths: a relative one would depend on the shell's working folder,
    // and one starting with "-" could pass for an option of the fallback.
    GError* error = nullptr;
    char* uri = g_path_is_absolute(path.c_str()) ? g_filename_to_uri(path.c_str(), nullptr, &error) : nullptr;
    if (uri == nullptr) {
      if (error != nullptr) g_error_free(error);
      return support::Error{"cannot reveal `" + path + "`: not an absolute path"};
    }
    uris.emplace_back(uri);
    g_free(uri);
  }
  if (show_items_over_bus(uris)) return {};

  std::set<std::string> opened;
  for (const auto& path : paths) {
    char* parent = g_path_get_dirname(path.c_str());
    std::string folder = parent;
    g_free(parent);
    if (!opened.insert(folder).second) continue;
    if (auto started = launcher_.spawn_detached({"xdg-open", folder}); !started) return started;
  }
  return {};
}

}  // namespace tenquill::platform::freedesktop
