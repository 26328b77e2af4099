#!/usr/bin/env python3
"""Serves the example hosted application on a loopback address.

    python3 examples/hosted-app/serve.py [--port 47620] [--loaded-marker PATH]

Only the files of this folder are served, on 127.0.0.1, and under /vendor/tenquill-shell/
the built client library (client/dist, made by client/build.sh), which the page imports.
When the page reports that it has painted (POST /loaded, with whether it found the
shell), the server says so on standard error and, with --loaded-marker, creates that
file: the run command waits for it. Standard library only.
"""

import argparse
import http.server
import json
import os
import posixpath
import sys
import urllib.parse

ROOT = os.path.dirname(os.path.abspath(__file__))
CLIENT_PREFIX = "/vendor/tenquill-shell/"
CLIENT_DIST = os.path.normpath(os.path.join(ROOT, "..", "..", "client", "dist"))


def client_file(route):
    """The file of client/dist that `route` (below CLIENT_PREFIX) names; None for a
    route that would leave the folder."""
    rest = posixpath.normpath("/" + urllib.parse.unquote(route[len(CLIENT_PREFIX):]))
    parts = [part for part in rest.split("/") if part]
    if any(part in (".", "..") for part in parts):
        return None
    return os.path.join(CLIENT_DIST, *parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=47620)
    parser.add_argument("--loaded-marker", help="file to create when the page reports it has loaded")
    args = parser.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=ROOT, **kw)

        def translate_path(self, path):
            route = urllib.parse.urlsplit(path).path
            if route.startswith(CLIENT_PREFIX):
                return client_file(route) or os.path.join(CLIENT_DIST, "missing")
            return super().translate_path(path)

        def guess_type(self, path):
            # Module scripts must come as JavaScript, whatever the machine's MIME table says.
            if path.endswith(".js"):
                return "text/javascript"
            return super().guess_type(path)

        def end_headers(self):
            # No caching, and no way for another origin to frame or read the page.
            self.send_header("Cache-Control", "no-store")
            self.send_header("X-Content-Type-Options", "nosniff")
            super().end_headers()

        def log_message(self, fmt, *a):
            sys.stderr.write("serve: " + (fmt % a) + "\n")

        def do_POST(self):
            if self.path != "/loaded":
                self.send_error(404)
                return
            length = min(int(self.headers.get("Content-Length") or 0), 65536)
            try:
                state = json.loads(self.rfile.read(length) or b"{}")
            except ValueError:
                state = {}
            where = "inside the shell" if state.get("inside") is True else "not inside the shell"
            sys.stderr.write(f"serve: the page has loaded {where}\n")
            for failure in (state.get("failures") or [])[:10]:
                # The page's text, kept to one printable line.
                text = "".join(c if c.isprintable() else "?" for c in str(failure)[:300])
                sys.stderr.write(f"serve: the page reports: {text}\n")
            if args.loaded_marker:
                with open(args.loaded_marker, "w") as marker:
                    marker.write("loaded\n")
            self.send_response(204)
            self.end_headers()

        def list_directory(self, path):
            self.send_error(404)  # files only

    http.server.ThreadingHTTPServer.allow_reuse_address = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    sys.stderr.write(f"serve: http://127.0.0.1:{args.port}/\n")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
