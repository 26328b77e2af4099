"""A channel in real WebKit: JSON texts of 8191 and 8192 bytes and raw bodies of 1023
and 1024 bytes reach the page handler with their indices 0 to 3, the smaller ones
evaluated directly, the larger JSON one handed to the page as text it parses and the
larger raw one fetched over the scheme as an ArrayBuffer, and the end marker carries
index 4.

The stream comes from the test program channel_shell.cpp: the tenquill shell as
shipped plus one test command, since no shipped command sends raw messages or ends a
channel.

Usage: bridge_channel_test.py CHANNEL_SHELL_BINARY
"""

from harness import check, main, session


def fnv1a(data):
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def pattern(size):
    return bytes((i * 31 + size) & 0xFF for i in range(size))


EXPECTED = [
    {"index": 0, "kind": "json", "length": 8189, "letters": "a"},
    {"index": 1, "kind": "json", "length": 8190, "letters": "b"},
    {"index": 2, "kind": "bytes", "length": 1023, "fnv1a": fnv1a(pattern(1023))},
    {"index": 3, "kind": "bytes", "length": 1024, "fnv1a": fnv1a(pattern(1024))},
]


def scenario(args):
    with session([args[0]], name="channel shell", routes={"/": ("bridge_channel.html", {})}) as s:
        results = s.server.wait_for_report("channel-results", 40, process=s.shell)
        check(results["stream"] == {"resolved": None}, f"the stream command settled with {results['stream']}")
        check(results["waited"] == "complete", f"{results['waited']}; arrived: {results['arrivals']}, end {results['end']}")
        arrived = sorted(results["arrivals"], key=lambda a: a["index"])
        for expected, seen in zip(EXPECTED, arrived):
            check(seen == expected, f"message {expected['index']}: {seen}, expected {expected}")
        check(len(arrived) == len(EXPECTED), f"{len(arrived)} messages arrived: {arrived}")
        check(results["end"] == {"index": 4, "keys": ["end", "index"]}, f"the end marker: {results['end']}")
        fetches = results["fetches"]
        check(len(fetches) == 1, f"the page fetched {len(fetches)} parked messages, expected the large raw one")
        ids = [f["channelId"] for f in fetches]
        check(all(i is not None and i.isdigit() for i in ids), f"fetch data ids {ids}")
        check(all(f["contentType"] == "application/json" and f["body"] == "null" for f in fetches),
              f"fetch requests {fetches}")
        check(results["errors"] == [] and results["warnings"] == [],
              f"console errors {results['errors']}, warnings {results['warnings']}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
