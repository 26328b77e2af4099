"""The X11 side of a scenario, through python3-xlib: the windows on screen, what a
window manager sends, other clients' key grabs, keys pressed by position, files
dragged onto a window, the clipboard and the input focus.
"""

import contextlib
import re
import threading
import time
import urllib.parse

from testbed.checks import TestFailure, check


def viewable_windows(desktop, title):
    """Ids of the top-level windows named `title` that are on screen. The toolkit's
    client leader and the tray's fallback status icon carry the name too, but are
    never mapped."""
    from Xlib import X, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        found = []
        for child in connection.screen().root.query_tree().children:
            try:
                if child.get_wm_name() == title and child.get_attributes().map_state == X.IsViewable:
                    found.append(child.id)
            except Exception:
                continue  # a window that went away meanwhile
        return found
    finally:
        connection.close()


def popup_windows(desktop):
    """Ids of the menus on screen: viewable windows that bypass the window manager."""
    from Xlib import X, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        found = []
        for child in connection.screen().root.query_tree().children:
            try:
                attributes = child.get_attributes()
            except Exception:
                continue  # a window that went away meanwhile
            if attributes.map_state == X.IsViewable and attributes.override_redirect:
                found.append(child.id)
        return found
    finally:
        connection.close()


def xwininfo(desktop, window_id):
    text = desktop.run(["xwininfo", "-id", hex(window_id)])
    info = {}
    for key in ("Width", "Height", "Map State"):
        match = re.search(rf"^\s*{key}:\s*(\S+)", text, re.M)
        info[key] = match.group(1) if match else None
    return info


def send_close_request(desktop, window_id):
    """What a window manager sends when the user clicks the close button."""
    from Xlib import X, display as xdisplay, protocol
    connection = xdisplay.Display(desktop.display)
    try:
        window = connection.create_resource_object("window", window_id)
        protocols = connection.intern_atom("WM_PROTOCOLS")
        delete = connection.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        connection.sync()
    finally:
        connection.close()


@contextlib.contextmanager
def foreign_key_grab(desktop, keysym_name, modifiers):
    """Another client holding a global key, as another application would."""
    from Xlib import X, XK, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        keycode = connection.keysym_to_keycode(XK.string_to_keysym(keysym_name))
        connection.screen().root.grab_key(keycode, modifiers, False, X.GrabModeAsync, X.GrabModeAsync)
        connection.sync()
        yield
    finally:
        connection.close()


def grab_refused(desktop, keycode, modifiers):
    """Whether another client's grab of the key at this X keycode is refused, as an
    application that asks for the key then learns: BadAccess while someone holds it."""
    from Xlib import X, error, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        refusal = error.CatchError(error.BadAccess)
        connection.screen().root.grab_key(keycode, modifiers, False, X.GrabModeAsync, X.GrabModeAsync,
                                          onerror=refusal)
        connection.sync()
        return refusal.get_error() is not None
    finally:
        connection.close()


def press_keycodes(desktop, keycodes):
    """Presses the keys at these X keycodes in order and releases them in reverse, as
    fingers on those positions would, whatever the layout prints on them."""
    from Xlib import X, display as xdisplay
    from Xlib.ext import xtest
    connection = xdisplay.Display(desktop.display)
    try:
        for keycode in keycodes:
            xtest.fake_input(connection, X.KeyPress, keycode)
        for keycode in reversed(keycodes):
            xtest.fake_input(connection, X.KeyRelease, keycode)
        connection.sync()
    finally:
        connection.close()


class FileDrag:
    """An XDND drag source holding a list of files, speaking the protocol's version 5
    to one target window. `enter`, `move_to`, `drop` and `leave` are the source's
    messages; while waiting for the target's answers it serves the target's requests
    for the list (text/uri-list), as the source's selection owner."""

    def __init__(self, desktop, target, paths):
        from Xlib import X, display as xdisplay
        self.X = X
        self.connection = xdisplay.Display(desktop.display)
        self.target = self.connection.create_resource_object("window", target)
        self.source = self.connection.screen().root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
        self.uris = "".join(f"file://{urllib.parse.quote(p)}\r\n" for p in paths).encode()
        atom = self.connection.intern_atom
        self.atoms = {name: atom(name) for name in ("XdndAware", "XdndSelection", "XdndEnter", "XdndPosition",
                                                    "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
                                                    "XdndActionCopy", "text/uri-list")}
        self.source.set_selection_owner(self.atoms["XdndSelection"], X.CurrentTime)
        self.connection.sync()
        aware = self.target.get_full_property(self.atoms["XdndAware"], X.AnyPropertyType)
        check(aware is not None, "the target window is not XDND aware")

    def close(self):
        self.connection.close()

    def _send(self, kind, data):
        from Xlib import protocol
        event = protocol.event.ClientMessage(window=self.target, client_type=self.atoms[kind],
                                             data=(32, [self.source.id] + data + [0] * (4 - len(data))))
        self.target.send_event(event, event_mask=self.X.NoEventMask)
        self.connection.flush()

    def _serve_until(self, kind, timeout=10):
        """Answers selection requests until the target sends `kind`; returns its data."""
        from Xlib import protocol
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.connection.pending_events():
                event = self.connection.next_event()
                if event.type == self.X.SelectionRequest:
                    event.requestor.change_property(event.property, event.target, 8, self.uris)
                    notify = protocol.event.SelectionNotify(time=event.time, requestor=event.requestor,
                                                            selection=event.selection, target=event.target,
                                                            property=event.property)
                    event.requestor.send_event(notify)
                    self.connection.flush()
                elif event.type == self.X.ClientMessage and event.client_type == self.atoms[kind]:
                    return event.data[1]
            time.sleep(0.01)
        raise TestFailure(f"the drop target sent no {kind} within {timeout}s")

    def enter(self):
        self._send("XdndEnter", [5 << 24, self.atoms["text/uri-list"], 0, 0])

    def move_to(self, root_x, root_y):
        """A position; returns whether the target accepts the drop there."""
        self._send("XdndPosition", [0, (root_x << 16) | root_y, self.X.CurrentTime, self.atoms["XdndActionCopy"]])
        return bool(self._serve_until("XdndStatus")[1] & 1)

    def drop(self):
        """Drops; returns whether the target took the files."""
        self._send("XdndDrop", [0, self.X.CurrentTime])
        return bool(self._serve_until("XdndFinished")[1] & 1)

    def leave(self):
        self._send("XdndLeave", [0])
        self.connection.sync()


def window_origin(desktop, window_id):
    """The root coordinates of a window's top left corner."""
    from Xlib import display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        window = connection.create_resource_object("window", window_id)
        translated = window.translate_coords(connection.screen().root, 0, 0)
        return -translated.x, -translated.y
    finally:
        connection.close()


class ClipboardOwner:
    """Another application holding `text` on the X clipboard (the CLIPBOARD selection),
    as a user's copy in it leaves it: a thread answers requests for it (TARGETS and the
    text types) until the block ends."""

    TEXT_TYPES = ("UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT")

    def __init__(self, desktop, text):
        self.desktop = desktop
        self.data = text.encode()
        self.requests = []

    def __enter__(self):
        from Xlib import X, display as xdisplay
        self.X = X
        self.connection = xdisplay.Display(self.desktop.display)
        atom = self.connection.intern_atom
        self.selection = atom("CLIPBOARD")
        self.targets = atom("TARGETS")
        self.types = {atom(name): name for name in self.TEXT_TYPES}
        self.owner = self.connection.screen().root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
        self.owner.set_selection_owner(self.selection, X.CurrentTime)
        self.connection.sync()
        check(self.connection.get_selection_owner(self.selection) == self.owner,
              "the test could not take the X clipboard")
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(5)
        self.connection.close()
        return False

    def _serve(self):
        from Xlib import Xatom, protocol
        while not self._stop.is_set():
            while self.connection.pending_events():
                event = self.connection.next_event()
                if event.type != self.X.SelectionRequest:
                    continue
                target = event.target
                prop = event.property if event.property != self.X.NONE else target
                self.requests.append(self.connection.get_atom_name(target))
                if target == self.targets:
                    event.requestor.change_property(prop, Xatom.ATOM, 32, [self.targets, *self.types])
                elif target in self.types:
                    event.requestor.change_property(prop, target, 8, self.data)
                else:
                    prop = self.X.NONE  # a type it does not offer
                notify = protocol.event.SelectionNotify(time=event.time, requestor=event.requestor,
                                                        selection=event.selection, target=target, property=prop)
                event.requestor.send_event(notify)
                self.connection.flush()
            time.sleep(0.01)


def clipboard_text(desktop, timeout=5):
    """The text on the X clipboard as an application that pastes it reads it (as
    UTF8_STRING), or None when nobody holds the clipboard or its owner does not answer."""
    from Xlib import X, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        atom = connection.intern_atom
        selection, utf8, landing = atom("CLIPBOARD"), atom("UTF8_STRING"), atom("TENQUILL_TEST_PASTE")
        if connection.get_selection_owner(selection) == X.NONE:
            return None
        window = connection.screen().root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
        window.convert_selection(selection, utf8, landing, X.CurrentTime)
        connection.flush()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while connection.pending_events():
                event = connection.next_event()
                if event.type == X.SelectionNotify:
                    if event.property == X.NONE:
                        return None
                    value = window.get_full_property(landing, X.AnyPropertyType)
                    return value.value.decode() if value is not None else None
            time.sleep(0.01)
        return None
    finally:
        connection.close()


def has_input_focus(desktop, window_id):
    """Whether the X input focus is on the window or on a window inside it."""
    from Xlib import display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        focus = connection.get_input_focus().focus
        root = connection.screen().root.id
        while not isinstance(focus, int) and focus.id != root:  # PointerRoot and None are numbers
            if focus.id == window_id:
                return True
            focus = focus.query_tree().parent
        return False
    finally:
        connection.close()
