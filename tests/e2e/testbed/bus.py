"""The session bus as a panel uses it, through gdbus: the tray's owner, its
properties and its menu.
"""

import re
import subprocess

from testbed.checks import TestFailure, check, wait_until


def bus_names(desktop):
    out = desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                       "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"])
    return re.findall(r"'(:[0-9.]+)'", out)


def find_object_owner(desktop, path):
    """The unique bus name that exports `path`, found by introspection."""
    parent, leaf = path.rsplit("/", 1)
    for name in bus_names(desktop):
        result = subprocess.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path", parent or "/"],
                                env=desktop.env, capture_output=True, text=True, timeout=5)
        if result.returncode == 0 and re.search(rf"node {re.escape(leaf)}\b", result.stdout):
            return name
    return None


def dbus_property(desktop, owner, path, interface, prop):
    return desktop.run(["gdbus", "call", "--session", "--dest", owner, "--object-path", path, "--method",
                        "org.freedesktop.DBus.Properties.Get", interface, prop])


def dbus_all_properties(desktop, owner, path, interface):
    """Every property of `interface`, as a panel reads an item when it appears: one
    GetAll, in gdbus's text form."""
    return desktop.run(["gdbus", "call", "--session", "--dest", owner, "--object-path", path, "--method",
                        "org.freedesktop.DBus.Properties.GetAll", interface])


def menu_items(desktop, owner, menu_path):
    """{label: id} of the exported menu's top-level items."""
    out = desktop.run(["gdbus", "call", "--session", "--dest", owner, "--object-path", menu_path, "--method",
                       "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"])
    items = {}
    for item_id, props in re.findall(r"<\((\d+), \{([^}]*)\}", out):
        label = re.search(r"'label': <'((?:[^'\\]|\\.)*)'>", props)
        if label:
            items[label.group(1)] = int(item_id)
    return items


def menu_click(desktop, owner, menu_path, item_id, ends_process=False):
    """Activates an item the way a panel does. A panel does not wait for the reply;
    for an item that ends the process (`ends_process`) the process may be gone before
    its reply leaves, and only that outcome is accepted in place of the reply."""
    result = subprocess.run(["gdbus", "call", "--session", "--dest", owner, "--object-path", menu_path, "--method",
                             "com.canonical.dbusmenu.Event", "--", str(item_id), "clicked", '<"">', "0"],
                            env=desktop.env, capture_output=True, text=True, timeout=10)
    if result.returncode == 0:
        return
    if ends_process and "org.freedesktop.DBus.Error.NoReply" in result.stderr:
        return
    raise TestFailure(f"activating menu item {item_id} failed: {result.stderr.strip()}")


def quit_from_tray(desktop, shell, timeout=15):
    """Chooses "Quit" in the tray menu, as a user does, and expects status 0."""
    menu = "/org/ayatana/NotificationItem/main_tray/Menu"
    owner = wait_until(lambda: find_object_owner(desktop, menu), 10, f"an owner of {menu}")
    menu_click(desktop, owner, menu, menu_items(desktop, owner, menu)["Quit"], ends_process=True)
    status = shell.wait_exit(timeout)
    check(status == 0, f"Quit: {shell.name} {shell.describe_exit(status)}; stderr:\n{shell.stderr_tail()}")
