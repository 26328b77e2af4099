"""`cmake --install` lays out what a Linux desktop needs: the binary, the icons in the
hicolor theme and the desktop entry that declares the tenquill:// scheme.

Usage: install_test.py BUILD_DIR
"""

import configparser
import os
import subprocess
import tempfile

from harness import check, main

ICONS = ["32x32", "128x128", "256x256", "512x512"]


def scenario(args):
    build = args[0]
    with tempfile.TemporaryDirectory(prefix="tenquill-install-") as prefix:
        result = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True,
                                timeout=60)
        check(result.returncode == 0, f"cmake --install failed: {result.stderr.strip()}")
        binary = os.path.join(prefix, "bin", "tenquill")
        check(os.access(binary, os.X_OK), f"{binary} is missing or not executable")
        for size in ICONS:
            icon = os.path.join(prefix, "share", "icons", "hicolor", size, "apps", "app.tenquill.desktop.png")
            check(os.path.isfile(icon), f"the {size} icon is missing")
        check(os.path.isfile(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", "app.tenquill.desktop.svg")),
              "the scalable icon is missing")
        entry_path = os.path.join(prefix, "share", "applications", "app.tenquill.desktop.desktop")
        check(os.path.isfile(entry_path), "the desktop entry is missing")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(entry_path)
        section = entry["Desktop Entry"]
        for key, value in (("Type", "Application"), ("Name", "tenquill"), ("Exec", "tenquill %u"),
                           ("Icon", "app.tenquill.desktop"), ("StartupWMClass", "app.tenquill.desktop"), ("MimeType", "x-scheme-handler/tenquill;")):
            check(section.get(key) == value, f"desktop entry {key}={section.get(key)!r}, expected {value!r}")


if __name__ == "__main__":
    main(scenario)
