// The soak page. One page load is one generation: it asks the page server for its
// seed and length (GET /generation), drives the shell's bridge with randomised, mixed
// traffic for that long, then reloads itself, sometimes with calls deliberately left
// in flight. Everything it does is accounted for and reported (POST /report), every
// 10 s as "progress" and once more as "final" just before it leaves.
//
// Accounting. Each call's two reply handlers are seen at registration (the handler
// table's `set`) and at every reply (its `get`, which `runCallback` does first), so a
// second reply to a call that already settled is counted even though the promise
// itself can settle only once. Every call is held to what it must give: a value that
// passes its check, or a rejection with one exact text. A call still unsettled when
// the page deliberately leaves is counted as abandoned by that reload; every other
// call must settle once before the generation ends.
'use strict'

;(function () {
  const internals = window.__TENQUILL_INTERNALS__
  const transport = location.pathname.startsWith('/fallback') ? 'message-channel' : 'scheme'
  const QUIESCE_MS = 30000 // how long the end of a generation waits for calls, events and messages
  const PROGRESS_MS = 10000

  // ---- a seeded generator (mulberry32), so a seed replays the same mix ----
  function generator(seed) {
    let state = seed >>> 0
    const next = () => {
      state = (state + 0x6d2b79f5) >>> 0
      let t = state
      t = Math.imul(t ^ (t >>> 15), t | 1)
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296
    }
    return {
      next,
      int: (low, high) => low + Math.floor(next() * (high - low + 1)),
      pick: (list) => list[Math.floor(next() * list.length)],
      chance: (p) => next() < p,
      weighted(entries) {
        const total = entries.reduce((sum, [, weight]) => sum + weight, 0)
        let roll = next() * total
        for (const [value, weight] of entries) {
          roll -= weight
          if (roll < 0) return value
        }
        return entries[entries.length - 1][0]
      },
    }
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  function post(path, value) {
    return fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(value) })
  }

  // ---- counters of this generation ----
  const stats = {
    started: {}, // calls started, by kind
    settled: 0, // resolved with a value that passed, or rejected with the expected text
    resolved: 0,
    rejected: 0,
    unexpected: 0, // wrong value, wrong text, or resolved where a rejection was due and the reverse
    doubleSettles: 0, // a reply to a call that had already settled
    unsettled: 0, // calls still open when a generation ended without a deliberate reload
    abandoned: 0, // calls still open when the page deliberately reloaded
    strayReplies: 0, // replies for handlers this page never registered (calls of a previous page)
    eventsExpected: 0,
    eventsHeard: 0,
    eventsDuplicated: 0,
    eventsCorrupt: 0,
    eventsLost: 0, // expected deliveries that never came, in tasks that ended
    eventsAbandoned: 0, // expected deliveries still due when the page deliberately reloaded
    channelExpected: 0,
    channelDelivered: 0,
    channelDuplicated: 0,
    channelCorrupt: 0,
    channelOutOfOrderArrivals: 0,
    channelLost: 0,
    channelAbandoned: 0,
    channelAbandonedParkedBytes: 0, // at most this much parked in the shell for fetches a gone page never makes
    consoleErrors: 0,
    tasks: 0,
  }
  const samples = [] // the first few faults of each sort, with what was seen and how often
  const sorts = new Map()
  function fault(what) {
    const sort = JSON.stringify(Object.assign({}, what, { value: undefined, failure: undefined }))
    const known = sorts.get(sort)
    if (known) {
      known.times += 1
    } else if (samples.length < 20) {
      const entry = Object.assign({ times: 1 }, what)
      sorts.set(sort, entry)
      samples.push(entry)
    }
  }

  // ---- call tracking through the reply-handler table ----
  const table = internals.callbacks
  const mapSet = Map.prototype.set
  const mapGet = Map.prototype.get
  let capture = null
  const callsByHandler = new Map() // handler identifier -> call record, for the generation
  const otherHandlers = new Set() // listener and channel handlers of this page
  table.set = function (key, value) {
    if (capture) capture.push(key)
    // Identifiers are drawn at random and only avoid the live ones: a new handler may
    // get the identifier of a call that settled long ago; replies to it are the new one's.
    else callsByHandler.delete(key)
    return mapSet.call(this, key, value)
  }
  table.get = function (key) {
    const value = mapGet.call(this, key)
    const call = mapGet.call(callsByHandler, key)
    if (call) {
      call.replies += 1
      if (call.replies > 1) {
        stats.doubleSettles += 1
        fault({ doubleSettle: call.kind, cmd: call.cmd, replies: call.replies })
      }
    } else if (value === undefined && !otherHandlers.has(key)) {
      stats.strayReplies += 1
    }
    return value
  }
  const originalError = console.error
  console.error = function (...args) {
    stats.consoleErrors += 1
    fault({ consoleError: args.map(String).join(' ').slice(0, 300) })
    return originalError.apply(console, args)
  }

  const open = new Set() // calls not yet settled

  // Starts one call. `expect` is { ok: (value) => true | text of what is wrong } or
  // { error: 'the exact rejection text' }. Resolves (never rejects) when it settles.
  function call(kind, cmd, payload, expect, options) {
    stats.started[kind] = (stats.started[kind] || 0) + 1
    const record = { kind, cmd, replies: 0 }
    capture = []
    const promise = internals.invoke(cmd, payload, options)
    for (const id of capture) callsByHandler.set(id, record)
    capture = null
    open.add(record)
    let value
    return promise.then(
      (result) => {
        value = result
        open.delete(record)
        stats.resolved += 1
        const verdict = expect.ok ? expect.ok(result) : `resolved, expected the rejection "${expect.error}"`
        if (verdict === true) {
          stats.settled += 1
        } else {
          stats.unexpected += 1
          fault({ kind, cmd, verdict, value: describe(result) })
        }
        return { ok: true, value }
      },
      (failure) => {
        open.delete(record)
        stats.rejected += 1
        if (expect.error !== undefined && failure === expect.error) {
          stats.settled += 1
        } else {
          stats.unexpected += 1
          fault({ kind, cmd, rejected: describe(failure), expected: expect.error === undefined ? 'a value' : expect.error })
        }
        return { ok: false, value: failure }
      }
    )
  }

  function describe(value) {
    if (value instanceof ArrayBuffer) return `ArrayBuffer(${value.byteLength})`
    const text = typeof value === 'string' ? value : JSON.stringify(value)
    return text === undefined ? String(value) : text.length > 200 ? text.slice(0, 200) + '…' : text
  }

  // Bytes in a reply come as an ArrayBuffer over the scheme and as a list of numbers
  // over the message channel; a channel message below 1024 bytes is written into the
  // page and comes as an ArrayBuffer over either. `bytesOf` gives them as a Uint8Array,
  // or null when `value` is not bytes in the `form` due.
  const REPLY_BYTES = transport === 'scheme' ? 'ArrayBuffer' : 'list'
  function bytesOf(value, form) {
    if (form === 'ArrayBuffer') return value instanceof ArrayBuffer ? new Uint8Array(value) : null
    const isBytes = Array.isArray(value) && value.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)
    return isBytes ? Uint8Array.from(value) : null
  }

  // ---- checks of results ----
  const is = {
    equal: (wanted) => (value) => value === wanted || `expected ${JSON.stringify(wanted)}`,
    bool: (value) => typeof value === 'boolean' || 'expected a boolean',
    number: (value) => typeof value === 'number' || 'expected a number',
    text: (value) => typeof value === 'string' || 'expected a text',
    nullValue: (value) => value === null || 'expected null',
    size: (value) => (value && Number.isInteger(value.width) && Number.isInteger(value.height)) || 'expected a size',
    position: (value) => (value && typeof value.x === 'number' && typeof value.y === 'number') || 'expected a position',
    monitorOrNull: (value) => value === null || (value && typeof value.scaleFactor === 'number') || 'expected a monitor',
    list: (value) => Array.isArray(value) || 'expected a list',
    same: (wanted) => (value) => JSON.stringify(value) === JSON.stringify(wanted) || `expected ${JSON.stringify(wanted)}`,
    theme: (value) => value === 'light' || value === 'dark' || 'expected a theme',
    semver: (value) => /^\d+\.\d+\.\d+$/.test(value) || 'expected major.minor.patch',
    rid: (value) => Number.isInteger(value) || 'expected a resource id',
    menuRef: (value) => (Array.isArray(value) && Number.isInteger(value[0])) || 'expected [rid, id]',
  }
  const notAllowed = (cmd) => `Command ${cmd} not allowed by ACL`
  const notFound = (name) => `Command ${name} not found`
  const invalidRid = (rid) => `The resource id ${rid} is invalid.`
  const badEventName =
    'invalid args `event` for command `emit`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.'

  // ---- plain calls: one call each, a fresh random choice every time ----
  const windowGetters = [
    ['is_always_on_top', is.bool], ['is_closable', is.bool], ['is_decorated', is.bool], ['is_enabled', is.bool],
    ['is_focused', is.bool], ['is_fullscreen', is.bool], ['is_maximizable', is.bool], ['is_maximized', is.bool],
    ['is_minimizable', is.bool], ['is_minimized', is.bool], ['is_resizable', is.bool], ['is_visible', is.bool],
    ['inner_size', is.size], ['outer_size', is.size], ['inner_position', is.position],
    ['outer_position', is.position], ['cursor_position', is.position], ['scale_factor', is.number],
    ['title', is.text], ['theme', is.theme], ['current_monitor', is.monitorOrNull],
    ['primary_monitor', is.monitorOrNull], ['available_monitors', is.list],
  ]

  function plainCall(rng) {
    const choice = rng.weighted([
      ['app', 3], ['window', 4], ['window-error', 1], ['webview', 2], ['path', 3], ['refused', 1],
      ['image-error', 1], ['menu-error', 1], ['emit-error', 1],
    ])
    switch (choice) {
      case 'app': {
        const [name, check] = rng.pick([
          ['version', is.equal('0.1.0')], ['name', is.equal('tenquill')], ['identifier', is.equal('app.tenquill.desktop')],
          ['shell_version', is.semver], ['supports_multiple_windows', is.equal(true)],
          // No package format on this platform: null; a text where there is one.
          ['bundle_type', (v) => v === null || typeof v === 'string' || 'expected null or a text'],
        ])
        return call('app', 'plugin:app|' + name, undefined, { ok: check })
      }
      case 'window': {
        const [name, check] = rng.pick(windowGetters)
        if (rng.chance(0.1)) return call('window', 'plugin:window|get_all_windows', undefined, { ok: is.same(['main']) })
        return call('window', 'plugin:window|' + name, rng.chance(0.5) ? { label: 'main' } : {}, { ok: check })
      }
      case 'window-error': {
        const which = rng.int(0, 2)
        if (which === 0) {
          const [name] = rng.pick(windowGetters)
          return call('window-error', 'plugin:window|' + name, { label: 'soak-nowhere' }, { error: 'window not found' })
        }
        if (which === 1) {
          // A setter the page is not granted.
          return call('window-error', 'plugin:window|set_title', { title: 'soak' },
                      { error: notAllowed('plugin:window|set_title') })
        }
        return call('window-error', 'plugin:window|scene_identifier', {}, { error: notFound('scene_identifier') })
      }
      case 'webview': {
        const which = rng.int(0, 3)
        if (which === 0) {
          return call('webview', 'plugin:webview|get_all_webviews', undefined,
                      { ok: is.same([{ window_label: 'main', label: 'main' }]) })
        }
        if (which === 1) return call('webview', 'plugin:webview|webview_size', {}, { ok: is.size })
        if (which === 2) return call('webview', 'plugin:webview|webview_position', { label: 'main' }, { ok: is.position })
        return call('webview', 'plugin:webview|webview_size', { label: 'soak-nowhere' }, { error: 'webview not found' })
      }
      case 'path': {
        const n = rng.int(0, 99999)
        const [cmd, payload, expect] = rng.pick([
          ['join', { paths: ['soak', String(n), 'x.txt'] }, { ok: is.equal(`soak/${n}/x.txt`) }],
          ['normalize', { path: `/a/./b/../c/${n}` }, { ok: is.equal(`/a/c/${n}`) }],
          ['basename', { path: `/x/${n}.txt` }, { ok: is.equal(`${n}.txt`) }],
          ['basename', { path: `/x/${n}.txt`, ext: '.txt' }, { ok: is.equal(String(n)) }],
          ['dirname', { path: `/x/${n}/y` }, { ok: is.equal(`/x/${n}`) }],
          ['extname', { path: `/x/${n}.tar.gz` }, { ok: is.equal('.gz') }],
          ['is_absolute', { path: n % 2 ? `/x/${n}` : `x/${n}` }, { ok: is.equal(n % 2 === 1) }],
          ['resolve', { paths: ['/soak', String(n), '..', 'y'] }, { ok: is.equal('/soak/y') }],
          ['resolve_directory', { directory: 21, path: `soak-${n}` }, { ok: (v) => (typeof v === 'string' && v.endsWith(`/soak-${n}`)) || 'expected a path in the home folder' }],
          ['resolve_directory', { directory: 99, path: 'x' },
           { error: 'invalid args `directory` for command `resolve_directory`: unknown base directory 99' }],
          ['join', {}, { error: 'command join missing required key paths' }],
        ])
        return call('path', 'plugin:path|' + cmd, payload, expect)
      }
      case 'refused':
        return call('refused', 'plugin:app|soak_unknown', {}, { error: notAllowed('plugin:app|soak_unknown') })
      case 'image-error':
        return rng.chance(0.5)
          ? call('image-error', 'plugin:image|from_bytes', { bytes: [1, 2, 3] },
                 { error: 'decoding images from bytes is not supported by this build' })
          : call('image-error', 'plugin:image|from_path', { path: '/soak.png' },
                 { error: 'decoding images from a path is not supported by this build' })
      case 'menu-error': {
        const rid = 4000000000 + rng.int(0, 1000000)
        return call('menu-error', 'plugin:menu|text', { rid, kind: 'MenuItem' }, { error: invalidRid(rid) })
      }
      case 'emit-error':
        return call('emit-error', 'plugin:event|emit', { event: 'soak bad.name', payload: 1 }, { error: badEventName })
    }
    throw new Error('no plain call ' + choice)
  }

  // ---- tasks: each a small story of calls, awaited to its end ----
  function textOf(rng) {
    const length = rng.weighted([[rng.int(1, 64), 4], [rng.int(1000, 10000), 2], [rng.int(10240, 40000), 1]])
    return 'm'.repeat(length) + rng.int(0, 9)
  }

  const tasks = {
    // Awaited one after the other.
    async sequential(rng) {
      const count = rng.int(5, 40)
      for (let i = 0; i < count; i++) await plainCall(rng)
    },

    // Many in flight at once.
    async flood(rng) {
      const count = rng.weighted([[rng.int(20, 100), 4], [rng.int(200, 800), 1]])
      await Promise.all(Array.from({ length: count }, () => plainCall(rng)))
    },

    // An image: made, read back as bytes and size, closed, then refused.
    async image(rng) {
      const width = rng.int(1, 64)
      const height = rng.int(1, 64)
      const fill = rng.int(0, 255)
      const made = await call('image', 'plugin:image|new',
                              { rgba: new Uint8Array(width * height * 4).fill(fill), width, height }, { ok: is.rid })
      if (!made.ok) return
      const rid = made.value
      const reads = []
      for (let i = rng.int(1, 4); i > 0; i--) {
        reads.push(call('image', 'plugin:image|rgba', { rid }, {
          ok: (bytes) => {
            const pixels = bytesOf(bytes, REPLY_BYTES)
            if (!pixels) return REPLY_BYTES === 'ArrayBuffer' ? 'expected an ArrayBuffer' : 'expected a list of bytes'
            if (pixels.length !== width * height * 4) return `expected ${width * height * 4} bytes`
            return pixels.every((b) => b === fill) || 'pixels changed'
          },
        }))
        reads.push(call('image', 'plugin:image|size', { rid }, { ok: is.same({ width, height }) }))
      }
      await Promise.all(reads)
      await call('image', 'plugin:resources|close', { rid }, { ok: is.nullValue })
      await call('image', 'plugin:image|size', { rid }, { error: invalidRid(rid) })
    },

    // A menu with an item: made, texts read and changed (some above the 10240-byte
    // reply threshold), the item removed, both closed.
    async menu(rng) {
      const first = textOf(rng)
      const item = await call('menu', 'plugin:menu|new', { kind: 'MenuItem', options: { text: first } }, { ok: is.menuRef })
      const menu = await call('menu', 'plugin:menu|new', { kind: 'Menu', options: {} }, { ok: is.menuRef })
      const rids = [item, menu].filter((made) => made.ok).map((made) => made.value[0])
      if (item.ok && menu.ok) {
        const [itemRid] = item.value
        const [menuRid] = menu.value
        await call('menu', 'plugin:menu|text', { rid: itemRid, kind: 'MenuItem' }, { ok: is.equal(first) })
        const second = textOf(rng)
        await call('menu', 'plugin:menu|set_text', { rid: itemRid, kind: 'MenuItem', text: second }, { ok: is.nullValue })
        await call('menu', 'plugin:menu|text', { rid: itemRid, kind: 'MenuItem' }, { ok: is.equal(second) })
        await call('menu', 'plugin:menu|append', { rid: menuRid, kind: 'Menu', items: [[itemRid, 'MenuItem']] },
                   { ok: is.nullValue })
        await call('menu', 'plugin:menu|items', { rid: menuRid, kind: 'Menu' },
                   { ok: (list) => (Array.isArray(list) && list.length === 1 && list[0][0] === itemRid) || 'expected the one item' })
        await call('menu', 'plugin:menu|remove', { rid: menuRid, kind: 'Menu', item: [itemRid, 'MenuItem'] },
                   { ok: is.nullValue })
        await call('menu', 'plugin:menu|items', { rid: menuRid, kind: 'Menu' }, { ok: is.same([]) })
      }
      for (const rid of rids) await call('menu', 'plugin:resources|close', { rid }, { ok: is.nullValue })
    },

    // Listeners on an event of this task, emits of payloads from a few bytes to above
    // 10240, some emits in flight at once; every listener must hear every emit once.
    async events(rng, context) {
      const name = `soak/${context.generation}/${context.task}`
      const listeners = rng.int(1, 6)
      const emits = rng.int(1, 30)
      const heard = Array.from({ length: listeners }, () => new Map()) // seq -> times
      const handlers = []
      const eventIds = []
      for (let i = 0; i < listeners; i++) {
        const handler = internals.transformCallback((event) => {
          const seq = event && event.payload && event.payload.seq
          const pad = event && event.payload && event.payload.pad
          if (event.event !== name || typeof seq !== 'number' || typeof pad !== 'string' || pad.length !== event.payload.size) {
            stats.eventsCorrupt += 1
            fault({ corruptEvent: describe(event) })
            return
          }
          const times = (heard[i].get(seq) || 0) + 1
          heard[i].set(seq, times)
          if (times > 1) {
            stats.eventsDuplicated += 1
            fault({ duplicateEvent: name, seq })
          } else {
            stats.eventsHeard += 1
            context.heardEvent()
          }
        })
        otherHandlers.add(handler)
        handlers.push(handler)
        const listened = await call('event', 'plugin:event|listen', { event: name, target: { kind: 'Any' }, handler },
                                    { ok: is.number })
        if (listened.ok) eventIds.push(listened.value)
      }
      const live = eventIds.length
      const sizes = () => rng.weighted([[rng.int(0, 100), 4], [rng.int(1000, 10000), 2], [rng.int(10300, 60000), 2]])
      const emitted = []
      let expected = 0
      for (let seq = 0; seq < emits; seq++) {
        const size = sizes()
        const emit = call('event', 'plugin:event|emit', { event: name, payload: { seq, size, pad: 'e'.repeat(size) } },
                          { ok: is.nullValue })
        stats.eventsExpected += live
        expected += live
        context.expectEvents(live)
        emitted.push(emit)
        if (rng.chance(0.5)) await emit
      }
      await Promise.all(emitted)
      await context.until(() => heard.reduce((sum, map) => sum + map.size, 0) >= expected)
      for (let i = 0; i < eventIds.length; i++) {
        await call('event', 'plugin:event|unlisten', { event: name, eventId: eventIds[i] }, { ok: is.nullValue })
        window.__TENQUILL_EVENT_PLUGIN_INTERNALS__ && window.__TENQUILL_EVENT_PLUGIN_INTERNALS__.unregisterListener(name, eventIds[i])
      }
      for (const handler of handlers) internals.unregisterCallback(handler)
      // A late or repeated delivery after this point finds no handler: counted as stray.
      context.closeEvents()
    },

    // A burst of channel messages below and above the 8192-byte JSON and 1024-byte
    // raw thresholds; every index must arrive once, with its body intact.
    async channel(rng, context) {
      const [kind, size] = rng.pick([
        ['json', rng.int(2, 200)], ['json', 8191], ['json', 8192], ['json', rng.int(8193, 40000)],
        ['bytes', rng.int(1, 200)], ['bytes', 1023], ['bytes', 1024], ['bytes', rng.int(1025, 20000)],
      ])
      const count = rng.int(1, size > 4000 ? 40 : 200)
      const seen = new Set()
      let last = -1
      const handler = internals.transformCallback((data) => {
        const index = data && data.index
        const message = data && data.message
        const bytes = kind === 'bytes' ? bytesOf(message, size < 1024 ? 'ArrayBuffer' : REPLY_BYTES) : null
        const intact = kind === 'json'
          ? typeof message === 'string' && message.length === Math.max(size - 2, 0)
          : bytes !== null && bytes.length === size && bytes[size - 1] === 7
        if (!Number.isInteger(index) || index < 0 || index >= count || !intact) {
          stats.channelCorrupt += 1
          fault({ corruptChannelMessage: { kind, size, index, got: describe(message) } })
          return
        }
        if (seen.has(index)) {
          stats.channelDuplicated += 1
          fault({ duplicateChannelMessage: { kind, size, index } })
          return
        }
        if (index < last) stats.channelOutOfOrderArrivals += 1
        last = Math.max(last, index)
        seen.add(index)
        stats.channelDelivered += 1
        context.deliveredMessage()
      })
      otherHandlers.add(handler)
      stats.channelExpected += count
      const parked = (kind === 'json' ? size >= 8192 : size >= 1024) ? size : 0
      context.expectMessages(count, parked)
      await call('channel', 'plugin:bench|channel_burst', { onMessage: '__CHANNEL__:' + handler, kind, size, count },
                 { ok: is.nullValue })
      await context.until(() => seen.size >= count)
      internals.unregisterCallback(handler)
      context.closeMessages()
    },
  }

  // ---- one generation ----
  async function runGeneration(plan) {
    const rng = generator(plan.seed)
    const status = document.getElementById('status')
    status.textContent = `generation ${plan.generation}, seed ${plan.seed}, ${transport}`
    const ends = performance.now() + plan.ms
    let openEvents = 0 // deliveries still due to running tasks
    let openMessages = 0
    let openParkedBytes = 0
    let wake = null
    const running = new Set()
    let taskNumber = 0

    const snapshot = (kind, extra) => Object.assign({
      kind, generation: plan.generation, seed: plan.seed, transport, stats, faults: samples, open: open.size,
      runningTasks: running.size,
    }, extra || {})

    const timer = setInterval(() => { post('/report', snapshot('progress')) }, PROGRESS_MS)

    function context(task) {
      let myEvents = 0
      let myMessages = 0
      let myParkedEach = 0
      return {
        generation: plan.generation,
        task,
        expectEvents: (n) => { myEvents += n; openEvents += n },
        // `parkedEach`: the bytes the shell parks per message for a fetch; 0 when evaluated directly.
        expectMessages: (n, parkedEach) => {
          myMessages += n
          openMessages += n
          myParkedEach = parkedEach
          openParkedBytes += n * parkedEach
        },
        heardEvent: () => { myEvents -= 1; openEvents -= 1; if (wake) wake() },
        deliveredMessage: () => {
          myMessages -= 1
          openMessages -= 1
          openParkedBytes -= myParkedEach
          if (wake) wake()
        },
        closeEvents: () => {
          if (myEvents > 0) fault({ eventsLost: myEvents, task })
          stats.eventsLost += myEvents
          openEvents -= myEvents
          myEvents = 0
        },
        closeMessages: () => {
          if (myMessages > 0) fault({ channelMessagesLost: myMessages, task })
          stats.channelLost += myMessages
          openMessages -= myMessages
          openParkedBytes -= myMessages * myParkedEach
          myMessages = 0
        },
        // Waits until `done` holds or the quiet period passes; a delivery wakes it.
        async until(done) {
          const deadline = performance.now() + QUIESCE_MS
          while (!done() && performance.now() < deadline) {
            await new Promise((resolve) => {
              const previous = wake
              const t = setTimeout(resolve, 200)
              wake = () => { clearTimeout(t); resolve(); if (previous) previous() }
            })
            wake = null
          }
        },
      }
    }

    function start(name) {
      const task = taskNumber++
      stats.tasks += 1
      const promise = tasks[name](generator(plan.seed ^ Math.imul(task + 1, 2654435761)), context(task))
        .catch((failure) => fault({ taskFailed: name, failure: String(failure && failure.stack || failure) }))
        .finally(() => running.delete(promise))
      running.add(promise)
      return promise
    }

    const mix = [['sequential', 3], ['flood', 2], ['image', 2], ['menu', 2], ['events', 2], ['channel', 2]]
    while (performance.now() < ends) {
      while (running.size < plan.concurrency && performance.now() < ends) {
        start(rng.weighted(mix))
        await sleep(rng.int(0, 30))
      }
      await Promise.race([...running, sleep(50)])
    }

    const deliberate = !plan.last && rng.chance(plan.inFlightReloadChance)
    // Let every task finish (each waits at most the quiet period for its deliveries).
    await Promise.race([Promise.all([...running]), sleep(QUIESCE_MS * 2)])
    clearInterval(timer)
    stats.unsettled = open.size
    for (const record of open) fault({ unsettled: record.kind, cmd: record.cmd })
    // Deliveries still due to tasks that did not finish in time are lost.
    stats.eventsLost += openEvents
    stats.channelLost += openMessages
    if (running.size) fault({ tasksStuck: running.size })
    const dueEvents = openEvents
    const dueMessages = openMessages
    const dueParkedBytes = openParkedBytes
    let batch = 0
    if (deliberate) {
      // Calls, events and channel bursts left in flight as the page leaves.
      batch = rng.int(5, 200)
      for (let i = 0; i < batch; i++) {
        const pick = rng.weighted([['plain', 8], ['image', 1], ['menu', 1], ['events', 1], ['channel', 1]])
        pick === 'plain' ? plainCall(rng) : start(pick)
      }
      await sleep(rng.int(0, 20))
      stats.abandoned = open.size - stats.unsettled
      stats.eventsAbandoned = openEvents - dueEvents
      stats.channelAbandoned = openMessages - dueMessages
      stats.channelAbandonedParkedBytes = openParkedBytes - dueParkedBytes
    }
    const next = plan.last ? null : rng.chance(0.5) ? location.pathname : transport === 'scheme' ? '/fallback.html' : '/'
    await post('/report', snapshot('final', { deliberate, batch, next }))
    if (plan.last) return idle()
    if (next === location.pathname) location.reload()
    else location.href = next
  }

  // After the last generation the page stays and answers the runner's pings, to show
  // the shell still answers at the end.
  async function idle() {
    document.getElementById('status').textContent = 'done'
    for (;;) {
      const response = await fetch('/ping')
      const { ping } = await response.json()
      if (ping === undefined || ping === null) continue
      const answer = await call('app', 'plugin:app|version', undefined, { ok: is.equal('0.1.0') })
      await post('/report', { kind: 'pong', ping, answer: answer.value, ok: answer.ok })
    }
  }

  window.addEventListener('load', async () => {
    try {
      const plan = await (await fetch(`/generation?transport=${transport}`)).json()
      if (plan.stop) {
        await idle()
        return
      }
      await runGeneration(plan)
    } catch (failure) {
      post('/report', { kind: 'page-failed', transport, message: String(failure && failure.stack || failure) })
    }
  })
})()
