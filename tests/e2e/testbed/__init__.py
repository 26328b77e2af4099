"""The parts of the e2e harness, one module each: checks (failures, waits, `main`),
processes (the shell under test), desktops (X11 and Wayland sessions), portal (the
desktop portal), pages (the page server), x11 and bus (what the scenarios drive the
desktop with), and session (all of it as one context manager). `harness` gathers
their names for the scenarios."""
