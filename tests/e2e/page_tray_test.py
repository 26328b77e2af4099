"""A tray icon the page creates, in real WebKit with the desktop's tray over the
session bus: the page makes an image, a check item with a channel of its own and a
menu with a plain item, and a tray icon with them, a tooltip, a title and its own
folder for icon files. Driven over D-Bus exactly as a panel drives it, the icon shows
its settings; activating the check item sends the item's id to its channel and the
shell flips and shows the check state; the page's changes of the item's text and of the
icon's tooltip, title, image and visibility reach the panel in place, and turning the
menu off the left button, which a panel cannot do, is refused; activating the plain item reaches the menu's channel, where the
page closes everything it made, after which the icon, its menu and its files are
gone. The shell's own icon stays as it was throughout.

Usage: page_tray_test.py TENQUILL_BINARY
"""

import os
import re
import struct

from harness import check, dbus_all_properties, dbus_property, find_object_owner, main, menu_click, menu_items, session, wait_until

ITEM_PATH = "/org/ayatana/NotificationItem/"
PAGE_TRAY = ITEM_PATH + "page_tray"
MAIN_TRAY = ITEM_PATH + "main_tray"
SNI = "org.kde.StatusNotifierItem"


def variant_text(reply):
    match = re.search(r"<'((?:[^'\\]|\\.)*)'>", reply)
    return match.group(1) if match else None


def menu_layout(desktop, owner, menu_path):
    """{label: properties} of the exported menu's top-level items, as a panel reads them."""
    out = desktop.run(["gdbus", "call", "--session", "--dest", owner, "--object-path", menu_path, "--method",
                       "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"])
    items = {}
    for item_id, props in re.findall(r"<\((\d+), \{([^}]*)\}", out):
        label = re.search(r"'label': <'((?:[^'\\]|\\.)*)'>", props)
        if not label:
            continue
        toggle_type = re.search(r"'toggle-type': <'([^']*)'>", props)
        toggle_state = re.search(r"'toggle-state': <(-?\d+)>", props)
        items[label.group(1)] = {"id": int(item_id), "toggle-type": toggle_type and toggle_type.group(1),
                                 "toggle-state": toggle_state and int(toggle_state.group(1))}
    return items


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def scenario(args):
    with session(serve=False) as s:
        icon_parent = os.path.join(s.desktop.tmp, "page-icons")
        os.makedirs(icon_parent)
        s.serve(index="page_tray.html", documents={"/tray.json": {"tempDirPath": icon_parent}})
        s.start([args[0]])
        run(s.desktop, s.server, s.shell, icon_parent)


def run(desktop, server, shell, icon_parent):
    created = server.wait_for_report("tray-created", 30, process=shell)
    check(not created["failures"], "the page failed to create its tray: " + "; ".join(created["failures"]))
    check(created["trayId"] == "page-tray", f"the page's tray has the id {created['trayId']!r}")
    main_owner = wait_until(lambda: find_object_owner(desktop, MAIN_TRAY + "/Menu"), 10, "the shell's own tray")
    main_before = menu_items(desktop, main_owner, MAIN_TRAY + "/Menu")
    owner = wait_until(lambda: find_object_owner(desktop, PAGE_TRAY + "/Menu"), 10, "the page's tray on the bus")

    # The icon as the panel sees it.
    prop = lambda name: variant_text(dbus_property(desktop, owner, PAGE_TRAY, SNI, name))
    check(prop("Title") == "Page tray", f"the page tray's title (its tooltip) is {prop('Title')!r}")
    check(prop("IconAccessibleDesc") == "Page tray",
          f"the page tray's icon description (its tooltip) is {prop('IconAccessibleDesc')!r}")
    check(prop("XAyatanaLabel") == "Page title", f"the page tray's label (its title) is {prop('XAyatanaLabel')!r}")
    check(prop("Status") == "Active", f"the page tray's status is {prop('Status')!r}")
    folder = prop("IconThemePath")
    check(os.path.dirname(folder) == icon_parent, f"the icon folder {folder} is not inside {icon_parent}")
    icon_file = os.path.join(folder, prop("IconName") + ".png")
    check(os.path.isfile(icon_file) and png_size(icon_file) == (4, 4), f"the page's 4 x 4 icon is not in {icon_file}")

    items = menu_layout(desktop, owner, PAGE_TRAY + "/Menu")
    check(list(items) == ["Page check", "Close page tray"], f"the page tray's menu items are {list(items)}")
    check(items["Page check"]["toggle-type"] == "checkmark" and items["Page check"]["toggle-state"] == 0,
          f"the check item is shown as {items['Page check']}")

    # The check item: its id on its own channel; the state flips in the model and on the panel.
    menu_click(desktop, owner, PAGE_TRAY + "/Menu", items["Page check"]["id"])
    event = server.wait_for_report("check-event", 10, process=shell)
    check(event["data"] == {"message": "page-check", "index": 0}, f"the check item's channel received {event['data']}")
    check(event["checked"] is True, "is_checked after the activation answered " + repr(event["checked"]))
    shown = lambda: menu_layout(desktop, owner, PAGE_TRAY + "/Menu")
    wait_until(lambda: "Page check (on)" in shown() and shown()["Page check (on)"]["toggle-state"] == 1, 10,
               "the renamed check item, checked, on the panel", shown)
    changes = {"Title": "Page tray, changed", "IconAccessibleDesc": "Page tray, changed",
               "XAyatanaLabel": "Page title, changed", "Status": "Passive"}
    current = lambda: {name: prop(name) for name in changes}
    wait_until(lambda: current() == changes, 10, "the changed tooltip, title and visibility on the panel", current)
    # As a panel reads the item: no property keeps the old tooltip.
    every = dbus_all_properties(desktop, owner, PAGE_TRAY, SNI)
    check("'Page tray'" not in every, f"a property still carries the old tooltip: {every}")
    check(event["offLeft"] == "tray icon error: the panel opens an indicator's menu on every click; "
          "it cannot keep the left button from it", f"turning the menu off the left button answered {event['offLeft']!r}")
    new_folder = prop("IconThemePath")
    new_icon = os.path.join(new_folder, prop("IconName") + ".png")
    check(new_icon != icon_file and os.path.dirname(new_folder) == icon_parent,
          f"the new icon {new_icon} is not a new file in {icon_parent}")
    check(png_size(new_icon) == (8, 8), f"the new icon is {png_size(new_icon)}, not 8 x 8")
    check(not os.path.exists(icon_file), f"the replaced icon {icon_file} is left behind")
    folder = new_folder

    # The plain item reaches the menu's channel; the page closes what it made.
    menu_click(desktop, owner, PAGE_TRAY + "/Menu", shown()["Close page tray"]["id"])
    closed = server.wait_for_report("menu-event", 10, process=shell)
    check(closed["data"] == {"message": "page-close", "index": 0}, f"the menu's channel received {closed['data']}")
    check(closed["afterClose"] == f"The resource id {closed['trayRid']} is invalid.",
          f"a call on the closed tray answered {closed['afterClose']!r}")
    check(closed["mainTrayLent"], "tray|get_by_id did not lend the shell's own icon")
    wait_until(lambda: find_object_owner(desktop, PAGE_TRAY + "/Menu") is None, 10, "the page's tray to leave the bus")
    check(not os.path.exists(folder), f"the page tray's icon folder {folder} is left behind")

    check(menu_items(desktop, main_owner, MAIN_TRAY + "/Menu") == main_before,
          "the shell's own tray menu changed while the page used its own")
    check(variant_text(dbus_property(desktop, main_owner, MAIN_TRAY, SNI, "Title")) == "tenquill",
          "the shell's own tray changed its title")
    shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
