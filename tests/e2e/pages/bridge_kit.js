// What the bridge pages share: raw calls through the injected bridge, a record of
// what the page handed to the "ipc" scheme or the reply channel and of console
// warnings and errors, and
// a JSON-safe description of results (bytes written out, with their type).
// Load it right after report.js and before any call.
;(function () {
  const internals = window.__TENQUILL_INTERNALS__
  const kit = { internals, warnings: [], errors: [], ipcRequests: [], bigJsonParses: [], recordRequests: true }

  const fnv1a = (bytes) => {
    let hash = 2166136261
    for (const byte of bytes) hash = Math.imul(hash ^ byte, 16777619) >>> 0
    return hash
  }
  kit.fnv1a = fnv1a

  // Bytes up to 64 are listed; longer ones are given by length and FNV-1a hash.
  const describeBytes = (bytes) => (bytes.length <= 64 ? Array.from(bytes) : { length: bytes.length, fnv1a: fnv1a(bytes) })
  const describe = (value) => {
    if (value === undefined) return { undefined: true }
    if (value instanceof ArrayBuffer) return { ArrayBuffer: describeBytes(new Uint8Array(value)) }
    if (ArrayBuffer.isView(value)) {
      return { [value.constructor.name]: describeBytes(new Uint8Array(value.buffer, value.byteOffset, value.byteLength)) }
    }
    return value
  }
  kit.describe = describe

  const text = (args) => args.map((arg) => (arg instanceof Error ? `${arg.name}: ${arg.message}` : String(arg))).join(' ')
  for (const [name, store] of [['warn', kit.warnings], ['error', kit.errors]]) {
    const original = console[name]
    console[name] = (...args) => {
      store.push(text(args))
      original.apply(console, args)
    }
  }
  window.addEventListener('error', (event) => kit.errors.push('uncaught: ' + event.message))
  window.addEventListener('unhandledrejection', (event) => kit.errors.push('unhandled rejection: ' + String(event.reason)))

  // The bridge looks `fetch` up on every call, so this sees each request it makes.
  const originalFetch = window.fetch
  window.fetch = function (resource, init) {
    const url = String(resource)
    if (url.startsWith('ipc:') && kit.recordRequests) {
      const headers = new Headers((init && init.headers) || {})
      const body = init && init.body
      kit.ipcRequests.push({
        url,
        method: init && init.method,
        contentType: headers.get('Content-Type'),
        channelId: headers.get('Tenquill-Channel-Id'),
        headers: Object.fromEntries(headers),
        body: typeof body === 'string' ? body : describe(body),
      })
    }
    return originalFetch.apply(this, arguments)
  }

  // JSON calls go over the web view's reply channel instead: its call events are
  // recorded in the same shape, as the request the scheme would have carried.
  window.addEventListener('__TENQUILL_IPC_CALL__', (event) => {
    if (!kit.recordRequests) return
    const call = JSON.parse(event.detail)
    kit.ipcRequests.push({
      url: internals.convertFileSrc(call.cmd, 'ipc'),
      method: 'POST',
      contentType: 'application/json',
      channelId: null,
      body: JSON.stringify(call.payload),
      transport: 'reply channel',
    })
  })

  // Replies evaluated in the page as JSON.parse('…') show up here by length.
  const originalParse = JSON.parse
  JSON.parse = function (source, reviver) {
    if (typeof source === 'string' && source.length > 10240) kit.bigJsonParses.push(source.length)
    return originalParse.call(JSON, source, reviver)
  }

  // A promise's outcome as data, or a timeout naming what was awaited.
  kit.settle = (promise, what, ms = 15000) =>
    new Promise((resolve) => {
      const timer = setTimeout(() => resolve({ timedOut: what }), ms)
      promise.then(
        (value) => {
          clearTimeout(timer)
          resolve({ resolved: describe(value) })
        },
        (failure) => {
          clearTimeout(timer)
          resolve({ rejected: describe(failure) })
        }
      )
    })

  kit.call = (cmd, payload, options) => kit.settle(internals.invoke(cmd, payload, options), cmd)

  // A value that is resolved from outside, with a deadline.
  kit.deferred = (what, ms = 15000) => {
    let resolve
    const promise = new Promise((done, fail) => {
      resolve = done
      setTimeout(() => fail(new Error('timed out waiting for ' + what)), ms)
    })
    return { promise, resolve }
  }

  kit.channel = (onMessage) => {
    const id = internals.transformCallback(onMessage, false)
    return { id, text: '__CHANNEL__:' + id }
  }

  // Registers `handler` for `event` (target Any); resolves with the event identifier.
  kit.listen = (event, handler) => {
    const handlerId = internals.transformCallback(handler, false)
    return internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId })
  }

  window.bridgeKit = kit
})()
