"""Links from the desktop: `xdg-open` of a `tenquill://` link reaches the running
shell's page as "deep-link://new-url" (with get_current updated) and as
"oauth://callback", the way a link clicked in a browser does.

build: the shell from the build tree registers itself at start-up, since the scheme
has no handler yet: a hidden desktop entry in $XDG_DATA_HOME/applications named after
the identifier and the scheme, made the default in the user's mimeapps.list. A scheme
that already has a handler (here one the user chose) is left alone. The machine's own
desktop entries are kept out of sight (XDG_DATA_DIRS names a copy of /usr/share
without its applications), so an installed package changes nothing here.

package: with the package installed, its desktop entry is the handler: the shell
registers nothing, and `xdg-open` starts the installed shell or hands it the link.

Usage: desktop_links_test.py build TENQUILL_BINARY DESKTOP_ENTRY | package
(DESKTOP_ENTRY: the build's desktop entry, written from the identity file)
"""

import configparser
import contextlib
import os

from harness import ShellProcess, check, main, quit_from_tray, send_close_request, session, viewable_windows, wait_until

IDENTIFIER = "app.tenquill.desktop"
BUILD_ENTRY = f"{IDENTIFIER}-tenquill-handler.desktop"
PACKAGE_ENTRY = f"{IDENTIFIER}.desktop"
INSTALLED_BINARY = "/usr/bin/tenquill"
LINK = "tenquill://auth/callback?code=from the desktop&state=é"
PARSED = "tenquill://auth/callback?code=from%20the%20desktop&state=%C3%A9"


def private_data_dirs(desktop):
    """A data folder that holds everything of /usr/share but its desktop entries."""
    share = os.path.join(desktop.tmp, "share")
    os.makedirs(share)
    for name in os.listdir("/usr/share"):
        if name != "applications":
            os.symlink(os.path.join("/usr/share", name), os.path.join(share, name))
    return share


def default_handler(desktop):
    return desktop.run(["xdg-mime", "query", "default", "x-scheme-handler/tenquill"]).strip()


def entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser["Desktop Entry"]


@contextlib.contextmanager
def started(desktop, server, binary):
    """The shell once its page listens; it is stopped when the block ends."""
    with ShellProcess(desktop, [binary], name="tenquill") as shell:
        server.wait_for_report("listening", 40, process=shell)
        yield shell


def window_class(desktop, window_id):
    from Xlib import display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        return connection.create_resource_object("window", window_id).get_wm_class()
    finally:
        connection.close()


def link_reaches_the_page(desktop, server, shell, startup_wm_class):
    window = wait_until(lambda: viewable_windows(desktop, "tenquill"), 15, "the tenquill window on screen")[0]
    # The desktop matches the window to the entry by its class, as StartupWMClass names it.
    wm_class = window_class(desktop, window)
    check(wm_class == (IDENTIFIER, startup_wm_class), f"WM_CLASS {wm_class}, the entry's StartupWMClass "
          f"{startup_wm_class!r}")
    send_close_request(desktop, window)
    wait_until(lambda: not viewable_windows(desktop, "tenquill"), 10, "the window to be hidden")
    desktop.run(["xdg-open", LINK], timeout=20)
    # The page numbers the events as they reach it; their reports may come in any order.
    events = server.wait_for_numbered_reports("deep-link-event", 2, 20, process=shell)
    seen = {e["event"]: e for e in events}
    check(sorted(seen) == ["deep-link://new-url", "oauth://callback"] and len(events) == 2,
          f"events after xdg-open: {events}")
    check(seen["oauth://callback"]["payload"] == LINK, f"oauth://callback carried {seen['oauth://callback']}")
    check(seen["deep-link://new-url"]["payload"] == [PARSED], f"deep-link://new-url carried {seen['deep-link://new-url']}")
    check(seen["deep-link://new-url"]["current"] == {"resolved": [PARSED]},
          f"get_current after the delivery: {seen['deep-link://new-url']['current']}")
    wait_until(lambda: viewable_windows(desktop, "tenquill"), 10, "the window to come forward for the link")


def build(desktop, server, binary, build_entry):
    desktop.env["XDG_DATA_DIRS"] = private_data_dirs(desktop)
    applications = os.path.join(desktop.env["HOME"], ".local", "share", "applications")
    own_entry = os.path.join(applications, BUILD_ENTRY)

    # A handler the user chose stays the handler.
    os.makedirs(applications)
    with open(os.path.join(applications, "chosen.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=chosen\nExec=true %u\nMimeType=x-scheme-handler/tenquill;\n")
    desktop.run(["xdg-mime", "default", "chosen.desktop", "x-scheme-handler/tenquill"])
    with started(desktop, server, binary) as shell:
        check(default_handler(desktop) == "chosen.desktop", f"the handler became {default_handler(desktop)!r}")
        check(not os.path.exists(own_entry), f"{own_entry} was written beside the user's handler")
        quit_from_tray(desktop, shell)

    # Without one, the shell makes itself the handler.
    os.remove(os.path.join(applications, "chosen.desktop"))
    os.remove(os.path.join(desktop.env["HOME"], ".config", "mimeapps.list"))
    server.reports.clear()
    with started(desktop, server, binary) as shell:
        check(default_handler(desktop) == BUILD_ENTRY, f"the handler is {default_handler(desktop)!r}")
        values = entry(own_entry)
        expected = {"Type": "Application", "Name": "tenquill", "Exec": f"{os.path.realpath(binary)} %u",
                    "NoDisplay": "true", "MimeType": "x-scheme-handler/tenquill;"}
        got = {key: values.get(key) for key in expected}
        check(got == expected, f"{own_entry}: {got}, expected {expected}")
        link_reaches_the_page(desktop, server, shell, entry(build_entry)["StartupWMClass"])


def package(desktop, server):
    check(os.access(INSTALLED_BINARY, os.X_OK), f"{INSTALLED_BINARY} is not installed")
    check(default_handler(desktop) == PACKAGE_ENTRY, f"the installed handler is {default_handler(desktop)!r}")
    with started(desktop, server, INSTALLED_BINARY) as shell:
        applications = os.path.join(desktop.env["HOME"], ".local", "share", "applications")
        check(not os.path.exists(applications), "the installed shell registered itself over its package's entry")
        link_reaches_the_page(desktop, server, shell, entry(f"/usr/share/applications/{PACKAGE_ENTRY}")["StartupWMClass"])
        quit_from_tray(desktop, shell)


def scenario(args):
    with session(routes={"/": ("deep_link.html", {})}) as s:
        s.desktop.env.pop("XDG_CURRENT_DESKTOP", None)  # xdg-mime and xdg-open as outside a known desktop
        if args[0] == "build":
            build(s.desktop, s.server, args[1], args[2])
        else:
            package(s.desktop, s.server)


if __name__ == "__main__":
    main(scenario)
