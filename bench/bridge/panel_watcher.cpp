// The part of a desktop panel that tray icons talk to: owns the status-notifier watcher
// name on the session bus and accepts every registration, so that the shell's tray
// registers its item as it does on a desktop with a panel. Without a watcher the tray
// library falls back to an old-style embedded status icon, which a desktop with a panel
// never shows and which costs the shell's process about 1.6 MiB of memory of its own.
//
// Usage: tenquill-bench-panel (runs until it is stopped; prints "ready" once it owns
// the name, and the object path of each item that registers)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace {

constexpr const char* kInterface = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

std::vector<std::string> items;

void on_call(GDBusConnection* connection, const char*, const char* path, const char* interface, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* item = nullptr;
    g_variant_get(parameters, "(&s)", &item);
    items.emplace_back(item);
    std::printf("registered %s\n", item);
    std::fflush(stdout);
    g_dbus_connection_emit_signal(connection, nullptr, path, interface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer) {
  if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& item : items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
  }
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

}  // namespace

int main() {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* connection, const char*, gpointer data) {
        g_dbus_connection_register_object(connection, "/StatusNotifierWatcher",
                                          static_cast<GDBusNodeInfo*>(data)->interfaces[0], &vtable, nullptr, nullptr,
                                          nullptr);
      },
      [](GDBusConnection*, const char*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const char* name, gpointer) {
        std::fprintf(stderr, "cannot own %s on the session bus\n", name);
        std::exit(1);
      },
      node, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
