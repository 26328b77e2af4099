// What the permission pages share: waiting for the scenario's cue, and reading the
// permissions as the document sees them.
window.permissionKit = {
  // Resolves once the scenario calls `cue(name)`.
  cue: async (name) => {
    const answer = await fetch('/cue?name=' + encodeURIComponent(name))
    if (!answer.ok) throw new Error('no cue ' + name)
  },

  // Each outcome of a promise as a plain value: {resolved} or {rejected: the error's name}.
  outcome: (promise) =>
    promise.then((value) => ({ resolved: value === undefined ? null : value }), (error) => ({ rejected: (error && error.name) || String(error) })),

  // Notification.permission, what requestPermission() resolves to, and what
  // navigator.permissions.query answers for each of `names`.
  readPermissions: async (names) => {
    const facts = { permission: typeof Notification === 'function' ? Notification.permission : 'no Notification' }
    if (typeof Notification === 'function') {
      facts.requested = await permissionKit.outcome(Notification.requestPermission())
    }
    facts.queried = {}
    for (const name of names) {
      const status = await permissionKit.outcome(navigator.permissions.query({ name }))
      facts.queried[name] = status.resolved ? status.resolved.state : status
    }
    return facts
  },

  // A notification whose events are reported as 'note-event' {name, type}.
  notify: (name, title, options) => {
    const note = new Notification(title, options)
    for (const type of ['show', 'click', 'close', 'error']) {
      note.addEventListener(type, () =>
        report('note-event', {
          name, type, hasFocus: document.hasFocus(), visibility: document.visibilityState,
        }))
    }
    return note
  },
}
