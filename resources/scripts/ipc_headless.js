// The headless web view's message channel: the same page-side shape as the desktop
// engines, recorded by the test driver instead of a real engine.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: (message) => window.__headless_ipc__ && window.__headless_ipc__(String(message)),
  }),
})
