// Statement template, the navigation of a released back or forward button: moves
// through the page's history in `direction` ("back" or "forward") unless cancelled.
if (proceed) { window.history.__RAW_direction__() }
