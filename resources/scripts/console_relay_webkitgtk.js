// A developer build's console relay: the page's console calls, uncaught errors and
// unhandled promise rejections go to the shell, which prints them on its standard
// error with their source and line. It runs in the page's own world (the console it
// wraps is the page's), in every frame, before the page's scripts. The console still
// does what it did; the relay only reports.
//
// Each report is one JSON text: { kind, level, text, source, line, column } (see
// platform/page_console.hpp), where the source, line and column are those of the
// console call's caller, of the error, or of the rejected Error's creation.
//
// The web view calls this function with the message handler's name.
;(function (handlerName) {
  const handlers = window.webkit && window.webkit.messageHandlers
  const handler = handlers && handlers[handlerName]
  if (!handler) return
  const post = handler.postMessage.bind(handler)
  const stringify = JSON.stringify
  const MAX_TEXT = 8192

  function describe (value) {
    try {
      if (typeof value === 'string') return value
      if (value instanceof Error) return String(value)
      if (typeof value === 'function' || typeof value === 'symbol' || value === undefined) return String(value)
      const text = stringify(value)
      return text === undefined ? String(value) : text
    } catch (_) {
      try { return String(value) } catch (__) { return '[unprintable value]' }
    }
  }

  // "name@source:line:column" (or without "name@") in JavaScriptCore's stacks.
  function place (frame) {
    const at = frame.lastIndexOf('@')
    const found = /^(.*):(\d+):(\d+)$/.exec(at >= 0 ? frame.slice(at + 1) : frame)
    return found ? { source: found[1], line: Number(found[2]), column: Number(found[3]) } : null
  }
  function stackFrames () {
    try { return String(new Error().stack || '').split('\n') } catch (_) { return [] }
  }
  const own = (stackFrames().map(place).find((where) => where) || {}).source

  function report (fields) {
    const text = fields.text.length > MAX_TEXT ? fields.text.slice(0, MAX_TEXT) : fields.text
    try { post(stringify(Object.assign({}, fields, { text }))) } catch (_) {}
  }

  const console = window.console
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level]
    if (typeof original !== 'function') continue
    console[level] = function (...values) {
      // The first frame outside this script is the caller's.
      const where = stackFrames().map(place).find((found) => found && found.source !== own) || {}
      report({ kind: 'console', level, text: values.map(describe).join(' '), ...where })
      return original.apply(this, values)
    }
  }

  // Script errors only: a resource that fails to load does not reach the window.
  window.addEventListener('error', (event) => {
    report({
      kind: 'error',
      text: describe(event.error !== undefined && event.error !== null ? event.error : event.message),
      source: event.filename,
      line: event.lineno,
      column: event.colno,
    })
  })
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason
    const where = {}
    if (reason instanceof Error && typeof reason.line === 'number') {
      Object.assign(where, { source: reason.sourceURL, line: reason.line, column: reason.column })
    }
    report({ kind: 'rejection', text: describe(reason), ...where })
  })
})
