"""One scenario's session: the desktop, the page server and the shell under test,
started in that order and stopped in the reverse order when the block ends, also when
starting a later part fails or the scenario fails."""

import contextlib

from testbed.desktops import Desktop
from testbed.pages import PageServer
from testbed.processes import ShellProcess


class Session:
    """The parts of a running session. `desktop` is there from the start; `server` and
    `shell` once served and started (by `session` or by `serve` and `start`). Whatever
    a session holds is released when it ends, the last first."""

    def __init__(self, stack, desktop):
        self._stack = stack
        self.desktop = desktop
        self.server = None
        self.shell = None

    def hold(self, context):
        """Enters `context` (a key grab, the portal, ...) for the rest of the session
        and returns what it gives."""
        return self._stack.enter_context(context)

    def serve(self, **pages):
        """The page server, made with `pages` (see PageServer), serving until the session ends."""
        self.server = self.hold(PageServer(**pages))
        return self.server

    def start(self, argv, name="tenquill", env=None):
        """Starts the program under test on the desktop; it is stopped when the session
        ends, if it has not ended or been stopped before."""
        self.shell = self.hold(ShellProcess(self.desktop, argv, name=name, env=env))
        return self.shell


@contextlib.contextmanager
def session(argv=None, *, display=None, name="tenquill", env=None, serve=True, **pages):
    """A Session on `display` (an X desktop of the default size unless given), with the
    page server made with `pages` unless `serve` is false, and `argv` started as the
    shell (named `name`, `env` added to its environment) when given. A scenario that
    prepares the desktop or the server first leaves out what it prepares for and
    calls `serve` and `start` itself."""
    if not serve and pages:
        raise TypeError(f"page server options without a page server: {sorted(pages)}")
    with contextlib.ExitStack() as stack:
        parts = Session(stack, stack.enter_context(display if display is not None else Desktop()))
        if serve:
            parts.serve(**pages)
        if argv is not None:
            parts.start(argv, name=name, env=env)
        yield parts
