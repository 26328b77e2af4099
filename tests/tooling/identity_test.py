#!/usr/bin/env python3
"""The identity file, as CMake reads it.

    identity_test.py SOURCE_DIR
        A table of broken identity files stops the configure step with the fault named;
        a copy of the source tree with another identity configures into a shell of that
        name: its identity header, desktop entry and metainfo carry the new values.
"""

import os
import shutil
import subprocess
import sys
import tempfile

FAILURES = []

GOOD = {
    "name": "acme-notes",
    "identifier": "com.acme.notes",
    "version": "2.3.4",
    "icon": "resources/icons/icon.png",
    "homepage": "https://notes.acme.example/about",
    "hosted_url": "https://notes.acme.example/",
}


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def identity_text(values, extra=""):
    return "".join(f"{key}={value}\n" for key, value in values.items()) + extra


def read_identity(source, folder, text):
    """Runs tenquill_read_identity on `text`; returns the cmake -P result."""
    conf = os.path.join(folder, "identity.conf")
    with open(conf, "w", encoding="utf-8") as out:
        out.write(text)
    os.makedirs(os.path.join(folder, "resources", "icons"), exist_ok=True)
    shutil.copy(os.path.join(source, "resources", "icons", "icon.png"), os.path.join(folder, "resources", "icons"))
    script = os.path.join(folder, "read.cmake")
    with open(script, "w", encoding="utf-8") as out:
        out.write('cmake_minimum_required(VERSION 3.25)\n'
                  f'include("{source}/cmake/identity.cmake")\n'
                  f'tenquill_read_identity("{conf}")\n'
                  'message(STATUS "name=${TENQUILL_IDENTITY_NAME} id=${TENQUILL_IDENTITY_IDENTIFIER}")\n')
    return subprocess.run(["cmake", "-P", script], capture_output=True, text=True, timeout=60)


def broken_files(source):
    without_version = {k: v for k, v in GOOD.items() if k != "version"}
    # name, file text, a piece of the error
    cases = [
        ("a missing key", identity_text(without_version), '"version" is missing'),
        ("a repeated key", identity_text(GOOD, "name=other\n"), '"name" is given twice'),
        ("an unknown key", identity_text(GOOD, "colour=blue\n"), 'unknown key "colour"'),
        ("a line without =", identity_text(GOOD, "just words\n"), "a line is not key=value"),
        ("a name with a space", identity_text(dict(GOOD, name="Acme Notes")), "name must be lower case"),
        ("a name that is a path", identity_text(dict(GOOD, name="../notes")), "name must be lower case"),
        ("an identifier without a dot", identity_text(dict(GOOD, identifier="notes")), "identifier must be reverse-DNS"),
        ("an identifier with a slash", identity_text(dict(GOOD, identifier="com.acme/../x")),
         "identifier must be reverse-DNS"),
        ("a version of two parts", identity_text(dict(GOOD, version="2.3")), "version must be MAJOR.MINOR.PATCH"),
        ("a plain http homepage", identity_text(dict(GOOD, homepage="http://acme.example/")),
         "homepage must be an https address"),
        ("an icon that is not there", identity_text(dict(GOOD, icon="resources/icons/none.png")),
         "icon must name a PNG file"),
    ]
    with tempfile.TemporaryDirectory() as folder:
        result = read_identity(source, folder, "# comment\n\n" + identity_text(GOOD))
        check(result.returncode == 0 and "name=acme-notes id=com.acme.notes" in result.stdout,
              f"a good file with comments is not read: {result.stdout}{result.stderr}")
        for name, text, expected in cases:
            result = read_identity(source, folder, text)
            check(result.returncode != 0, f"{name}: the file was accepted")
            check(expected in " ".join(result.stderr.split()), f"{name}: {expected!r} not in {result.stderr!r}")


def rebranded_tree(source):
    files = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True, text=True, check=True)
    with tempfile.TemporaryDirectory() as folder:
        tree = os.path.join(folder, "src")
        for name in files.stdout.split("\0"):
            if not name or not os.path.isfile(os.path.join(source, name)):
                continue
            os.makedirs(os.path.join(tree, os.path.dirname(name)), exist_ok=True)
            shutil.copy2(os.path.join(source, name), os.path.join(tree, name))
        shutil.copy(os.path.join(tree, "resources", "icons", "tenquill.svg"),
                    os.path.join(tree, "resources", "icons", "acme-notes.svg"))
        with open(os.path.join(tree, "identity.conf"), "w", encoding="utf-8") as out:
            out.write(identity_text(GOOD))
        build = os.path.join(folder, "build")
        result = subprocess.run(["cmake", "-S", tree, "-B", build, "-DTENQUILL_DESKTOP_BACKEND=gtk",
                                 "-DTENQUILL_BUILD_TESTS=OFF", "-DTENQUILL_BUILD_BENCHMARKS=OFF"],
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            FAILURES.append(f"the rebranded tree does not configure: {result.stderr}")
            return

        def read(*parts):
            with open(os.path.join(build, *parts), encoding="utf-8") as handle:
                return handle.read()

        values = read("src", "config", "tenquill_identity", "config", "identity_values.hpp")
        for line in ('TENQUILL_IDENTITY_PRODUCT_NAME "acme-notes"', 'TENQUILL_IDENTITY_IDENTIFIER "com.acme.notes"',
                     'TENQUILL_IDENTITY_WINDOW_TITLE "acme-notes"', "TENQUILL_IDENTITY_DEVELOPER 0"):
            check(line in values, f"identity header lacks {line!r}")
        settings = read("src", "config", "generated", "config", "build_settings.hpp")
        check('kHostedUrl = "https://notes.acme.example/"' in settings, "the hosted address is not the file's")
        check('kVersion = "2.3.4"' in settings, "the version is not the file's")
        entry = read("packaging", "com.acme.notes.desktop")
        for line in ("Name=acme-notes", "Icon=com.acme.notes", "StartupWMClass=com.acme.notes"):
            check(line in entry.splitlines(), f"desktop entry lacks {line}")
        metainfo = read("packaging", "com.acme.notes.metainfo.xml")
        for piece in ("<id>com.acme.notes</id>", "<name>acme-notes</name>", '<url type="homepage">https://notes.acme.example/about</url>',
                      '<release version="2.3.4"'):
            check(piece in metainfo, f"metainfo lacks {piece}")


def main():
    source = sys.argv[1]
    broken_files(source)
    rebranded_tree(source)
    for failure in FAILURES:
        print(f"FAIL: {failure}")
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
