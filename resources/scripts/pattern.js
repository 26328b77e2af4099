// The bridge pattern in force: calls go straight from the page to the bridge.
;(function () {
  function deepFreeze(object) {
    for (const value of Object.values(object)) {
      if (value && typeof value === 'object') deepFreeze(value)
    }
    return Object.freeze(object)
  }
  Object.defineProperty(window.__TENQUILL_INTERNALS__, '__TENQUILL_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__),
  })
})()
