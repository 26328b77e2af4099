// The bridge's call entry: forwards a call message to the transport.
Object.defineProperty(window.__TENQUILL_INTERNALS__, 'ipc', {
  value: Object.freeze((message) => window.__TENQUILL_INTERNALS__.postMessage(message)),
})
