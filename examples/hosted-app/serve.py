#!/usr/bin/env python3
"""Serves the example hosted application on a loopback address.

    python3 examples/hosted-app/serve.py [--port 47620] [--loaded-marker PATH]

Only the files of this folder are served, on 127.0.0.1. When the page reports that it
has painted (POST /loaded), the server says so on standard error and, with
--loaded-marker, creates that file: the run command waits for it. Standard library
only.
"""

import argparse
import http.server
import os
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=47620)
    parser.add_argument("--loaded-marker", help="file to create when the page reports it has loaded")
    args = parser.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=ROOT, **kw)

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
            sys.stderr.write("serve: the page has loaded\n")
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
