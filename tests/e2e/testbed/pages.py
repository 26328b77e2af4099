"""The page server on the loopback test port, which also collects what the pages report."""

import http.server
import json
import os
import threading
import time
import urllib.parse

from testbed.checks import TestFailure

PAGE_PORT = 47615
PAGE_ORIGIN = f"http://127.0.0.1:{PAGE_PORT}"
PAGES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pages")


class PageServer:
    """Serves tests/e2e/pages (or `root`) on the loopback test port and records what
    the pages report (POST /report with a JSON body) and every path requested.

    `index` names the page served for "/" (the shell's hosted address), so that a
    scenario can give the shell a page of its own; `documents` maps further paths to
    JSON values served as they are, for data a scenario hands its page; `routes` maps
    paths to (a file in `root`, extra response headers), for a page that needs a
    header of its own such as a Content-Security-Policy. `mounts` maps URL prefixes
    ("/shell-client/") to further folders served beneath them. `facts`, when given, is
    served as GET /facts.json: what the page needs to know of its test (folders,
    paths). GET /cue?name=NAME answers once the scenario has called `cue(NAME)`, so a
    page can wait for a step the scenario takes outside it; it answers 504 after
    `cue_timeout` seconds.

    `redirects` maps paths to the addresses a GET of them is sent on to (302).
    `computed` maps paths to functions that answer a GET when it comes: each is called
    with the query (each name's first value) and returns a JSON value, served with
    status 200, or a (status, JSON value) pair. `prefix_headers` maps path prefixes
    ("/fallback") to extra headers on every response beneath them. `on_report`, when
    given, is called with each report as it arrives, with `condition` held and before
    the report joins `reports`, so that it can add to the report or keep accounts of
    its own. A body that is not JSON is reported as {"kind": "unreadable", "message":
    "unreadable report", "body": ...}. `what` names what is served, for the failure
    when the port is taken."""

    def __init__(self, port=PAGE_PORT, root=PAGES, index=None, documents=None, routes=None, redirects=None, mounts=None,
                 facts=None, cue_timeout=60, computed=None, prefix_headers=None, on_report=None,
                 what="the test pages"):
        self.port = port
        self.root = root
        self.index = index
        self.documents = dict(documents or {})
        self.routes = dict(routes or {})
        self.redirects = dict(redirects or {})
        self.mounts = dict(mounts or {})
        self.facts = facts
        self.cue_timeout = cue_timeout
        self.computed = {"/cue": self._answer_cue}
        if facts is not None:
            self.computed["/facts.json"] = lambda query: self.facts
        self.computed.update(computed or {})
        self.prefix_headers = dict(prefix_headers or {})
        self.on_report = on_report
        self.what = what
        self.reports = []
        self.requests = []
        self._cues = set()
        self.condition = threading.Condition()

    def __enter__(self):
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=server.root, **kwargs)

            def log_message(self, *args):
                pass

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                route = urllib.parse.urlparse(self.path).path
                for prefix, headers in server.prefix_headers.items():
                    if route.startswith(prefix):
                        for key, value in headers.items():
                            self.send_header(key, value)
                super().end_headers()

            def translate_path(self, path):
                route = urllib.parse.urlparse(path).path
                for prefix, folder in server.mounts.items():
                    if route.startswith(prefix):
                        rest = urllib.parse.unquote(route[len(prefix):])
                        parts = [p for p in rest.split("/") if p not in ("", ".", "..")]
                        return os.path.join(folder, *parts)
                return super().translate_path(path)

            def guess_type(self, path):
                # Module scripts must come as JavaScript, whatever the machine's MIME table says.
                if path.endswith((".js", ".mjs")):
                    return "text/javascript"
                return super().guess_type(path)

            def do_GET(self):
                server._record_request(self.path)
                url = urllib.parse.urlparse(self.path)
                if url.path in server.routes:
                    self._send_file(*server.routes[url.path])
                elif url.path in server.redirects:
                    self.send_response(302)
                    self.send_header("Location", server.redirects[url.path])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                elif url.path in server.documents:
                    self._send_json(200, server.documents[url.path])
                elif url.path in server.computed:
                    query = {name: values[0] for name, values in urllib.parse.parse_qs(url.query).items()}
                    answer = server.computed[url.path](query)
                    self._send_json(*(answer if isinstance(answer, tuple) else (200, answer)))
                else:
                    if url.path == "/" and server.index:
                        self.path = "/" + server.index + (f"?{url.query}" if url.query else "")
                    super().do_GET()

            def _send_json(self, status, value):
                body = json.dumps(value).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def _send_file(self, name, headers):
                with open(os.path.join(server.root, name), "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Type", self.guess_type(name))
                self.send_header("Content-Length", str(len(body)))
                for key, value in headers.items():
                    self.send_header(key, value)
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                path = urllib.parse.urlparse(self.path).path
                server._record_request(self.path)
                if path != "/report":
                    self.send_error(404)
                    return
                try:
                    report = json.loads(body)
                except ValueError:
                    report = {"kind": "unreadable", "message": "unreadable report",
                              "body": body.decode(errors="replace")}
                server._record_report(report)
                self.send_response(204)
                self.end_headers()

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        try:
            self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        except OSError as error:
            raise TestFailure(f"cannot serve {self.what} on 127.0.0.1:{self.port}: {error}")
        self._httpd.daemon_threads = True
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._httpd.shutdown()
        self._httpd.server_close()
        return False

    def _record_request(self, path):
        with self.condition:
            self.requests.append(path)
            self.condition.notify_all()

    def _record_report(self, report):
        with self.condition:
            if self.on_report is not None:
                self.on_report(report)
            self.reports.append(report)
            self.condition.notify_all()

    def cue(self, name):
        """Lets a page that waits on GET /cue?name=NAME go on."""
        with self.condition:
            self._cues.add(name)
            self.condition.notify_all()

    def _answer_cue(self, query):
        name = query.get("name", "")
        with self.condition:
            given = self.condition.wait_for(lambda: name in self._cues, self.cue_timeout)
        return (200 if given else 504), {"cue": name, "given": given}

    def reports_of(self, kind):
        with self.condition:
            return [r for r in self.reports if r.get("kind") == kind]

    def numbered_reports(self, kind):
        """The reports of `kind` that a page numbered in its own order ("seq" 0, 1,
        ...), in that order and as far as they run without a gap: reports are posted
        one by one and can reach the server out of order."""
        with self.condition:
            by_seq = {r.get("seq"): r for r in self.reports if r.get("kind") == kind}
        run = []
        while len(run) in by_seq:
            run.append(by_seq[len(run)])
        return run

    def wait_for_numbered_reports(self, kind, count, timeout, process=None):
        """The numbered reports of `kind` (see `numbered_reports`) once the first
        `count` of them have all come; later ones that came too are included."""
        def complete():
            run = self.numbered_reports(kind)
            return run if len(run) >= count else None

        def alive():
            if process is not None:
                process.check_alive(f"{count} '{kind}' reports from the page")

        def seen():
            return f"the numbers that came, as they came: {[r.get('seq') for r in self.reports_of(kind)]}"
        return self.wait_for(complete, timeout, f"{count} '{kind}' reports numbered from 0", alive, seen)

    def wait_for_next_report(self, kind, seen, timeout, process=None):
        """The report of `kind` that follows the first `seen` ones of that kind."""
        return self.wait_for_report(kind, timeout, process=process,
                                    where=lambda r: any(r is later for later in self.reports_of(kind)[seen:]))

    def wait_for_report(self, kind, timeout, where=lambda r: True, process=None):
        """The first report of `kind` matching `where`; fails early when `process`
        ends meanwhile."""
        def first_match():
            return next((r for r in self.reports if r.get("kind") == kind and where(r)), None)

        def alive():
            if process is not None:
                process.check_alive(f"a '{kind}' report from the page")

        def seen():
            kinds = sorted({r.get("kind") for r in self.reports})
            return f"reports so far: {kinds}; requests: {self.requests[-10:]}"
        return self.wait_for(first_match, timeout, f"a '{kind}' report", alive, seen)

    def wait_for(self, probe, timeout, what, alive=None, describe=None):
        """What `probe()` returns once it is truthy. `probe` runs with `condition` held,
        at the start and whenever a request or report comes in (at least every 0.2 s);
        `alive()`, when given, runs after each probe that finds nothing, to fail early
        (by raising) when what should bring the awaited report has ended. Past the
        deadline it fails naming `what` and, when given, `describe()`."""
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                value = probe()
                if value:
                    return value
                if alive is not None:
                    alive()
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    seen = f"; {describe()}" if describe else ""
                    raise TestFailure(f"timed out after {timeout:.0f}s waiting for {what}{seen}")
                self.condition.wait(min(remaining, 0.2))
