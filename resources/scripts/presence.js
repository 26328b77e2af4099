// Marks the page as running inside the shell and creates the bridge-internals object.
Object.defineProperty(window, 'isTenquill', {
  value: true,
  enumerable: false,
  writable: false,
  configurable: false,
})
if (!window.__TENQUILL_INTERNALS__) {
  Object.defineProperty(window, '__TENQUILL_INTERNALS__', {
    value: { plugins: {} },
    enumerable: false,
    writable: false,
    configurable: false,
  })
}
