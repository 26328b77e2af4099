// The bridge's call entry: forwards a call message to the transport.
;(() => {
  const internals = window.__TENQUILL_INTERNALS__
  Object.defineProperty(internals, 'ipc', {
    value: Object.freeze((message) => internals.postMessage(message)),
  })
})()
