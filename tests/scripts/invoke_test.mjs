// The invoke script's transport, run in a small stand-in for the page whose fetch of
// the "ipc" scheme fails as a content-security rule makes it fail: calls go over the
// message channel, and the fallback is announced once however many calls were in
// flight when the scheme first failed. With a stand-in for the web view's reply-channel
// relay, JSON calls go to the relay and the rest keep the scheme.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import vm from 'node:vm'

const source = (name) => readFileSync(new URL(`../../resources/scripts/${name}.js`, import.meta.url), 'utf8')

// The script with its placeholders filled the way the shell fills them.
function rendered() {
  const values = {
    os_name: 'macos',
    fetch_channel_data_command: 'plugin:__TENQUILL_CHANNEL__|fetch',
    invoke_key: 'k'.repeat(20),
    reply_call_event: 'test-call',
    reply_event: 'test-reply',
    scheme_commands: ['plugin:__TENQUILL_CHANNEL__|fetch', 'plugin:image|rgba'],
    reply_channel_max_payload: 8192,
  }
  return source('invoke')
    .replace('__RAW_process_ipc_message_fn__', source('process_ipc_message'))
    .replace(/__TEMPLATE_(\w+)__/g, (_, name) => `JSON.parse(${JSON.stringify(JSON.stringify(values[name]))})`)
}

// `relay`, when given, is called with each call's text the relay takes and returns the
// answer's text (or nothing, to leave the call unanswered).
function page({ relay } = {}) {
  const posted = []
  const warnings = []
  const relayed = []
  const ran = []
  let fetches = 0
  const window = Object.assign(new EventTarget(), {
    __TENQUILL_INTERNALS__: {
      convertFileSrc: (path, protocol) => `${protocol}://localhost/${encodeURIComponent(path)}`,
      runCallback: (id, value) => ran.push({ id, value }),
    },
    ipc: { postMessage: (text) => posted.push(JSON.parse(text)) },
    CustomEvent,
  })
  if (relay) {
    window.addEventListener('test-call', (event) => {
      event.preventDefault()
      relayed.push(JSON.parse(event.detail))
      const answer = relay(event.detail)
      if (answer !== undefined) window.dispatchEvent(new CustomEvent('test-reply', { detail: answer }))
    })
  }
  const context = {
    window,
    Headers,
    JSON,
    ArrayBuffer,
    Uint8Array,
    Map,
    Array,
    Object,
    Number,
    String,
    Set,
    CustomEvent,
    console: { warn: (...args) => warnings.push(args.map(String).join(' ')) },
    fetch: () => {
      fetches += 1
      return Promise.reject(new TypeError('Load failed'))
    },
  }
  vm.runInNewContext(rendered(), context)
  return { window, posted, warnings, relayed, ran, fetches: () => fetches }
}

const settled = () => new Promise((resolve) => setImmediate(resolve))

test('calls in flight when the scheme fails warn once and all go over the message channel', async () => {
  const { window, posted, warnings, fetches } = page()
  const send = window.__TENQUILL_INTERNALS__.postMessage
  for (const [index, cmd] of ['plugin:app|version', 'plugin:app|name', 'plugin:app|identifier'].entries()) {
    send({ cmd, callback: 10 + index, error: 20 + index, payload: { n: index }, options: undefined })
  }
  await settled()
  assert.equal(fetches(), 3)
  assert.deepEqual(warnings, [
    '[Tenquill] The ipc custom scheme failed; the bridge uses the message channel from now on. TypeError: Load failed',
  ])
  assert.deepEqual(
    posted.map(({ cmd, callback, error, payload, options }) => ({ cmd, callback, error, payload, options })),
    [0, 1, 2].map((index) => ({
      cmd: ['plugin:app|version', 'plugin:app|name', 'plugin:app|identifier'][index],
      callback: 10 + index,
      error: 20 + index,
      payload: { n: index },
      options: { customProtocolIpcBlocked: true },
    }))
  )
  assert.ok(posted.every((message) => message.__TENQUILL_INVOKE_KEY__ === 'k'.repeat(20)))

  // Later calls skip the scheme and do not warn again.
  send({ cmd: 'plugin:app|version', callback: 1, error: 2, payload: new Uint8Array([1, 2]), options: { headers: { A: 'b' } } })
  await settled()
  assert.equal(fetches(), 3)
  assert.equal(warnings.length, 1)
  assert.deepEqual(posted[3].payload, [1, 2])
  assert.deepEqual(posted[3].options, { headers: { A: 'b' }, customProtocolIpcBlocked: true })
})

test('JSON calls go to the reply channel; bytes, long texts, headers and byte-answering commands keep the scheme', async () => {
  const answers = ['[11,"0.1.0"]', '[21,"window not found"]', '[31,[1,2,255],1]']
  const { window, relayed, ran, fetches } = page({ relay: () => answers.shift() })
  const send = window.__TENQUILL_INTERNALS__.postMessage
  send({ cmd: 'plugin:app|version', callback: 11, error: 12, payload: {}, options: undefined })
  send({ cmd: 'plugin:window|title', callback: 20, error: 21, payload: new Map([['label', 'nope']]), options: {} })
  send({ cmd: 'plugin:test|bytes', callback: 31, error: 32, payload: { n: new Uint8Array([5]) }, options: undefined })
  // A payload the scheme would send as an empty body is the empty object here too.
  send({ cmd: 'plugin:test|empty', callback: 41, error: 42, payload: () => 1, options: undefined })
  await settled()
  assert.deepEqual(relayed, [
    { cmd: 'plugin:app|version', callback: 11, error: 12, __TENQUILL_INVOKE_KEY__: 'k'.repeat(20), payload: {} },
    { cmd: 'plugin:window|title', callback: 20, error: 21, __TENQUILL_INVOKE_KEY__: 'k'.repeat(20),
      payload: { label: 'nope' } },
    { cmd: 'plugin:test|bytes', callback: 31, error: 32, __TENQUILL_INVOKE_KEY__: 'k'.repeat(20),
      payload: { n: [5] } },
    { cmd: 'plugin:test|empty', callback: 41, error: 42, __TENQUILL_INVOKE_KEY__: 'k'.repeat(20), payload: {} },
  ])
  assert.deepEqual(ran.slice(0, 2), [{ id: 11, value: '0.1.0' }, { id: 21, value: 'window not found' }])
  assert.equal(ran[2].id, 31)
  assert.ok(ran[2].value instanceof ArrayBuffer, 'a bytes answer reaches the page as an ArrayBuffer')
  assert.deepEqual(Array.from(new Uint8Array(ran[2].value)), [1, 2, 255])
  assert.equal(ran.length, 3, 'an unanswered call runs no callback')
  assert.equal(fetches(), 0)

  const kept = [
    { cmd: 'plugin:image|from_bytes', callback: 1, error: 2, payload: new Uint8Array([1]), options: undefined },
    { cmd: 'plugin:app|version', callback: 3, error: 4, payload: {}, options: { headers: { 'X-A': 'b' } } },
    { cmd: 'plugin:image|rgba', callback: 5, error: 6, payload: { rid: 1 }, options: undefined },
    { cmd: 'plugin:__TENQUILL_CHANNEL__|fetch', callback: 7, error: 8, payload: null, options: undefined },
    { cmd: 'plugin:event|emit', callback: 9, error: 10, payload: { p: 'x'.repeat(8184) }, options: undefined },
  ]
  send({ cmd: 'plugin:event|emit', callback: 11, error: 12, payload: { p: 'x'.repeat(8183) }, options: undefined })
  await settled()
  assert.equal(relayed.length, 5, 'a payload of 8191 characters goes to the relay')
  for (const message of kept) send(message)
  await settled()
  assert.equal(relayed.length, 5, 'none of them reached the relay')
  assert.equal(fetches(), kept.length)
})
