// Sends one result to the harness's server; the harness collects them in order.
window.report = (kind, data) =>
  fetch('/report', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ kind, ...data }),
    keepalive: true,
  })
