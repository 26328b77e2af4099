// Zoom hot keys: the platform's primary modifier (Ctrl, Command on macOS) with "-", "="
// or "+", and "0"; Control with the mouse wheel. The level stays between 0.2 and 10 and
// is sent to the web view.
;(function () {
  const primaryModifier = __TEMPLATE_primary_modifier__
  const minimum = 0.2
  const maximum = 10
  const step = 0.2
  let level = 1

  function apply(next) {
    // Rounded to the step, so that repeated steps do not drift in floating point.
    level = Math.min(maximum, Math.max(minimum, Math.round(next * 10) / 10))
    window.__TENQUILL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: level }).catch(function () {})
  }

  window.addEventListener('keydown', function (event) {
    const modifier = primaryModifier === 'meta' ? event.metaKey : event.ctrlKey
    if (!modifier) return
    if (event.key === '-') {
      apply(level - step)
    } else if (event.key === '=' || event.key === '+') {
      apply(level + step)
    } else if (event.key === '0') {
      apply(1)
    } else {
      return
    }
    event.preventDefault()
  })

  window.addEventListener(
    'wheel',
    function (event) {
      if (!event.ctrlKey) return
      event.preventDefault()
      apply(event.deltaY < 0 ? level + step : level - step)
    },
    { passive: false }
  )
})()
