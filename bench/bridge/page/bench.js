// The benchmark page. The same page runs in the shell and in the bare-engine baseline;
// it tells them apart by the shell's presence flag and drives each with the same
// calls: in the shell through the injected bridge (`invoke`, listeners, channels), in
// the baseline through a plain `fetch` to its "ipc" scheme, a posted message that it
// answers by evaluating script, or a text handed to its reply-channel relay as the
// shell's bridge hands one. The shell's JSON calls take its reply channel; with a
// request header they take the scheme, which the baseline's scheme calls then carry too.
//
// It reports to the page server (POST /report): "startup" (the start of the page's
// navigation, its load event and the first answered call, as wall-clock milliseconds),
// one "result" per scenario (total milliseconds and the number of operations), "failed"
// with a message, and "done".
// What to run comes from GET /plan, which the harness sets for each process.
'use strict'

;(function () {
  const inShell = window.isTenquill === true
  const internals = window.__TENQUILL_INTERNALS__
  const onFallbackPage = location.pathname.startsWith('/fallback')
  const startup = {}

  function report(kind, data) {
    return fetch('/report', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                              body: JSON.stringify(Object.assign({ kind, program: inShell ? 'shell' : 'baseline' },
                                                                 data)) })
  }

  // ---- the baseline's side of the calls: no bridge, the engine's own facilities ----

  function readBody(response) {
    const type = (response.headers.get('content-type') || '').split(',')[0]
    if (type === 'application/json') return response.json()
    if (type === 'text/plain') return response.text()
    return response.arrayBuffer()
  }

  // The baseline's calls are the same requests as the shell's: the same four headers
  // with values of the same lengths (two 10-digit identifiers, a 20-character key), so
  // that both engines carry the same calls and only the bridge's logic is missing. A
  // bare call sends the content type alone, the lightest request the engine carries.
  const SAME_KEY = 'k'.repeat(20)
  let nextIdentifier = 4000000000
  function callHeaders(contentType, bare) {
    if (bare) return { 'Content-Type': contentType }
    nextIdentifier += 2
    return { 'Content-Type': contentType, 'Tenquill-Callback': String(nextIdentifier),
             'Tenquill-Error': String(nextIdentifier + 1), 'Tenquill-Invoke-Key': SAME_KEY }
  }

  function baselineFetch(path, body, contentType, bare = false, extraHeader = false) {
    const headers = callHeaders(contentType, bare)
    if (extraHeader) headers['X-Bench'] = '1'
    return fetch('ipc://localhost/' + path, { method: 'POST', headers, body }).then(readBody)
  }

  function baselineJson(path, value, bare = false) {
    return baselineFetch(path, JSON.stringify(value), 'application/json', bare)
  }

  const pendingReplies = new Map()
  let nextReply = 1
  window.__baselineReply = (id, value) => {
    const resolve = pendingReplies.get(id)
    pendingReplies.delete(id)
    if (resolve) resolve(value)
  }
  // A posted call: the reply identifier, the value to echo, and then the rest of the
  // message the shell's page posts for the same call (its fields and key), which the
  // baseline carries and ignores.
  function baselinePost(value) {
    return new Promise((resolve) => {
      const id = nextReply++
      pendingReplies.set(id, resolve)
      nextIdentifier += 2
      const rest = JSON.stringify({ cmd: 'plugin:app|version', callback: nextIdentifier, error: nextIdentifier + 1,
                                    options: { customProtocolIpcBlocked: true }, __TENQUILL_INVOKE_KEY__: SAME_KEY })
      window.webkit.messageHandlers.ipc.postMessage(id + '\n' + JSON.stringify(value) + '\n' + rest)
    })
  }

  // The reply channel as the shell's bridge uses it: a cancelable event with the call's
  // text for the relay, the answer "[ID,value]" as another event. `value` is the JSON
  // the baseline echoes ("#N" asks for a string of N bytes); `carried` is the payload
  // text the call carries and the baseline ignores.
  const relayed = new Map()
  let nextRelayed = 1
  window.addEventListener('baseline-reply', (event) => {
    const [id, value] = JSON.parse(event.detail)
    const resolve = relayed.get(id)
    relayed.delete(id)
    if (resolve) resolve(value)
  })
  function baselineRelay(value, carried = '{}') {
    return new Promise((resolve) => {
      const id = nextRelayed++
      relayed.set(id, resolve)
      nextIdentifier += 2
      const rest = '{"cmd":"plugin:app|version","callback":' + nextIdentifier + ',"error":' + (nextIdentifier + 1) +
                   ',"__TENQUILL_INVOKE_KEY__":"' + SAME_KEY + '","payload":' + carried + '}'
      const text = id + '\n' + value + '\n' + rest
      if (window.dispatchEvent(new CustomEvent('baseline-call', { detail: text, cancelable: true }))) {
        throw new Error('the baseline has no reply-channel relay')
      }
    })
  }
  // The engine's handler with reply in the page's own world, with nothing around it.
  function bareReply(text = '{}') {
    return window.webkit.messageHandlers.bare.postMessage(text)
  }

  let baselineListeners = []
  window.__baselineDispatch = (eventData, ids) => {
    for (const id of ids) {
      const handler = baselineListeners[id]
      if (handler) handler(Object.assign(eventData, { id }))
    }
  }
  let baselineChannel = null
  window.__baselineChannel = (message) => { if (baselineChannel) baselineChannel(message) }
  window.__baselineFetch = (id, index) =>
    baselineFetch('fetch/' + id, 'null', 'application/json')
      .then((message) => window.__baselineChannel({ message, index }))
      .catch(console.error)

  // An array of records whose JSON text is about `size` bytes, every string and number
  // in it new for each `serial`, so that no engine cache has seen it before.
  function freshRecords(size, serial) {
    const records = []
    let length = 2
    for (let i = 0; length < size; i++) {
      const record = { id: i, name: `r${serial}-${i}`, score: serial + i / 8, tags: ['t' + (i % 7), 'u' + serial],
                       on: i % 2 === 0, note: null }
      records.push(record)
      length += JSON.stringify(record).length + 1
    }
    return records
  }

  // ---- one trivial call, as each program answers it ----

  // `transport` is "reply" (the shell's default for JSON calls) or "scheme"; `bare`
  // asks the baseline for its lightest form of that transport.
  const SCHEME_OPTIONS = { headers: { 'X-Bench': '1' } }
  function trivialCall(bare = false, transport = 'reply') {
    if (inShell) {
      return transport === 'scheme' ? internals.invoke('plugin:app|version', {}, SCHEME_OPTIONS)
                                    : internals.invoke('plugin:app|version')
    }
    if (onFallbackPage) return baselinePost({})
    if (transport === 'scheme') return baselineFetch('echo', '{}', 'application/json', bare, !bare)
    return bare ? bareReply() : baselineRelay('{}')
  }

  // ---- counting deliveries ----

  // A counter that resolves `reached` once it has counted `target`.
  function counter(target) {
    let count = 0
    let resolve
    const reached = new Promise((r) => { resolve = r })
    if (target === 0) resolve()
    return { reached, add() { count += 1; if (count === target) resolve() } }
  }

  async function timed(run) {
    const started = performance.now()
    await run()
    return performance.now() - started
  }

  // ---- scenarios: each returns { ms, count } ----

  const scenarios = {
    async invoke_sequential({ calls, bare, transport }) {
      const ms = await timed(async () => { for (let i = 0; i < calls; i++) await trivialCall(bare, transport) })
      return { ms, count: calls }
    },

    async invoke_in_flight({ calls, bare, transport }) {
      const ms = await timed(() => Promise.all(Array.from({ length: calls }, () => trivialCall(bare, transport))))
      return { ms, count: calls }
    },

    // Page to shell: a JSON body of about `size` bytes, a null reply; both programs
    // carry it as the shell's bridge does: over the reply channel below 8192 bytes, over
    // the scheme from there on.
    async json_to_shell({ size, calls }) {
      const payload = 'x'.repeat(size - 40)
      const body = JSON.stringify({ event: 'bench_sink', payload })
      const call = inShell
        ? () => internals.invoke('plugin:event|emit', { event: 'bench_sink', payload })
        : body.length < 8192 ? () => baselineRelay('null', body) : () => baselineFetch('sink', body, 'application/json')
      await call()
      const ms = await timed(async () => { for (let i = 0; i < calls; i++) await call() })
      return { ms, count: calls }
    },

    // Page to shell: `size` raw bytes. No granted command takes a raw body, so the
    // shell's figure is image|from_bytes, which receives the bytes through the whole
    // bridge and answers with its short refusal.
    async bytes_to_shell({ size, calls }) {
      const bytes = new Uint8Array(size).fill(7)
      const call = inShell
        ? () => internals.invoke('plugin:image|from_bytes', bytes).catch(() => null)
        : () => baselineFetch('sink', bytes, 'application/octet-stream')
      await call()
      const ms = await timed(async () => { for (let i = 0; i < calls; i++) await call() })
      return { ms, count: calls }
    },

    // Shell to page: a JSON string of `size` bytes for a small request: the text of a
    // menu item the page created with that text, over both programs' reply channels.
    async json_to_page({ size, calls }) {
      let call
      if (inShell) {
        const [rid] = await internals.invoke('plugin:menu|new',
                                             { kind: 'MenuItem', options: { text: 'j'.repeat(size - 2) } })
        call = () => internals.invoke('plugin:menu|text', { rid, kind: 'MenuItem' })
      } else {
        call = () => baselineRelay('#' + size)
      }
      const first = await call()
      if (first.length !== size - 2) throw new Error(`json_to_page got ${first.length + 2} bytes, not ${size}`)
      const ms = await timed(async () => { for (let i = 0; i < calls; i++) await call() })
      return { ms, count: calls }
    },

    // Shell to page: `size` raw bytes: the pixels of an image the page created.
    async bytes_to_page({ size, calls }) {
      let call
      if (inShell) {
        const side = Math.sqrt(size / 4)
        const rid = await internals.invoke('plugin:image|new',
                                           { rgba: new Uint8Array(size).fill(7), width: side, height: side })
        call = () => internals.invoke('plugin:image|rgba', { rid })
      } else {
        call = () => baselineJson('source/bytes/' + size, {})
      }
      const first = await call()
      if (!(first instanceof ArrayBuffer) || first.byteLength !== size) {
        throw new Error(`bytes_to_page got ${first && first.byteLength} bytes, not ${size}`)
      }
      const ms = await timed(async () => { for (let i = 0; i < calls; i++) await call() })
      return { ms, count: calls }
    },

    // Emits of the page's emit command, which the shell delivers natively to every
    // listener with one dispatch statement; timed until every listener heard them all.
    async events({ listeners, emits }) {
      const heard = counter(listeners * emits)
      let emit
      const ids = []
      if (inShell) {
        for (let i = 0; i < listeners; i++) {
          const handler = internals.transformCallback(() => heard.add())
          ids.push(await internals.invoke('plugin:event|listen',
                                          { event: 'bench', target: { kind: 'Any' }, handler }))
        }
        emit = () => internals.invoke('plugin:event|emit', { event: 'bench', payload: null })
      } else {
        baselineListeners = Array.from({ length: listeners }, () => () => heard.add())
        emit = () => baselineJson('emit/' + listeners, { event: 'bench', payload: null })
      }
      const ms = await timed(() => Promise.all([heard.reached, ...Array.from({ length: emits }, emit)]))
      if (inShell) {
        for (const eventId of ids) await internals.invoke('plugin:event|unlisten', { event: 'bench', eventId })
      }
      baselineListeners = []
      return { ms, count: emits }
    },

    // Page to shell to page: a structured JSON value of about `size` bytes with new
    // content on every call, which the page emits to its own listener in the shell; a
    // call ends when the listener has it. The baseline hands the same value's text to
    // the engine and JSON.parses the string it gets back, over its scheme echo and over
    // its raw reply path, and reports the faster of the two (each also as a figure of
    // its own). Only the round trips are timed, not making the values.
    async json_round_trip({ size, calls }) {
      let roundTrips
      let unlisten = async () => {}
      if (inShell) {
        let heard = null
        const handler = internals.transformCallback((event) => heard && heard(event.payload))
        const eventId = await internals.invoke('plugin:event|listen',
                                               { event: 'bench_echo', target: { kind: 'Any' }, handler })
        unlisten = () => internals.invoke('plugin:event|unlisten', { event: 'bench_echo', eventId })
        roundTrips = {
          shell: (value) => Promise.all([
            new Promise((resolve) => { heard = resolve }),
            internals.invoke('plugin:event|emit', { event: 'bench_echo', payload: value })
          ]).then(([payload]) => payload)
        }
      } else {
        roundTrips = {
          scheme: (value) =>
            fetch('ipc://localhost/echo', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                            body: JSON.stringify(value) })
              .then((response) => response.text()).then((text) => JSON.parse(text)),
          reply: (value) => bareReply(JSON.stringify(value)).then((text) => JSON.parse(text))
        }
      }
      let serial = 0
      const times = {}
      for (const [path, roundTrip] of Object.entries(roundTrips)) {
        let ms = 0
        for (let i = 0; i <= calls; i++) {
          const value = freshRecords(size, serial++)
          const started = performance.now()
          const back = await roundTrip(value)
          const took = performance.now() - started
          if (!Array.isArray(back) || back.length !== value.length ||
              back[back.length - 1].name !== value[value.length - 1].name) {
            throw new Error(`json_round_trip over ${path} did not get its value back`)
          }
          if (i > 0) ms += took  // the first call is untimed
        }
        times[path] = ms
      }
      await unlisten()
      if (inShell) return { ms: times.shell, count: calls }
      return { ms: Math.min(times.scheme, times.reply), count: calls,
               parts: { scheme: times.scheme, reply: times.reply } }
    },

    // `count` channel messages of `size` bytes, timed from the call to the last one.
    async channel({ kind, size, count }) {
      const received = counter(count)
      let ms
      if (inShell) {
        const handler = internals.transformCallback(() => received.add())
        ms = await timed(() => Promise.all([
          received.reached,
          internals.invoke('plugin:bench|channel_burst', { onMessage: '__CHANNEL__:' + handler, kind, size, count })
        ]))
        internals.unregisterCallback(handler)
      } else {
        baselineChannel = () => received.add()
        ms = await timed(() => Promise.all([received.reached, baselineJson(`burst/${kind}/${size}/${count}`, {})]))
        baselineChannel = null
      }
      return { ms, count }
    }
  }

  async function runPlan() {
    const plan = await (await fetch('/plan?page=' + (onFallbackPage ? 'fallback' : 'main'))).json()
    for (const step of plan.steps) {
      document.getElementById('status').textContent = step.name
      // One untimed call first: the shell's first call on the fallback page finds the
      // scheme blocked and switches to the message channel for good.
      await trivialCall()
      const outcome = await scenarios[step.scenario](step.args)
      await report('result', { name: step.name, ms: outcome.ms, count: outcome.count })
      for (const [part, ms] of Object.entries(outcome.parts || {})) {
        await report('result', { name: `${step.name}/${part}`, ms, count: outcome.count })
      }
    }
    if (plan.next) {
      location.href = plan.next
    } else {
      await report('done', {})
    }
  }

  function fail(error) {
    report('failed', { message: String(error && error.stack || error) })
  }

  if (!onFallbackPage) {
    // The first call of the process, made as early as the page can.
    trivialCall().then(() => { startup.firstInvoke = Date.now() }, fail)
  }
  // Both programs' memory is read when this report arrives: after the first frame has
  // been drawn (a second animation frame, or at most a second, later) and half a second
  // more. Read at once, either program was sometimes caught while the engine was still
  // mapping the shared memory of its frames (up to 4 MiB), so that the same program gave
  // two figures about 4 MiB apart from one run to the next.
  function afterFirstFrame() {
    return Promise.race([
      new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
      new Promise((resolve) => setTimeout(resolve, 1000)),
    ]).then(() => new Promise((resolve) => setTimeout(resolve, 500)))
  }

  window.addEventListener('load', () => {
    const loaded = Date.now()
    const afterFirstCall = onFallbackPage ? Promise.resolve() : trivialCall().then(afterFirstFrame)
    afterFirstCall
      .then(() => onFallbackPage ? null
                  : report('startup', { loadEpochMs: loaded, firstInvokeEpochMs: startup.firstInvoke,
                                        navigationEpochMs: performance.timeOrigin }))
      .then(runPlan)
      .catch(fail)
  })
})()
