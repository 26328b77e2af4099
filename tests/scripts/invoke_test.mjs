// The invoke script's transport, run in a small stand-in for the page whose fetch of
// the "ipc" scheme fails as a content-security rule makes it fail: calls go over the
// message channel, and the fallback is announced once however many calls were in
// flight when the scheme first failed.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import vm from 'node:vm'

const source = (name) => readFileSync(new URL(`../../resources/scripts/${name}.js`, import.meta.url), 'utf8')

// The script with its placeholders filled the way the shell fills them.
function rendered() {
  const values = { os_name: 'macos', fetch_channel_data_command: 'plugin:__TENQUILL_CHANNEL__|fetch', invoke_key: 'k'.repeat(20) }
  return source('invoke')
    .replace('__RAW_process_ipc_message_fn__', source('process_ipc_message'))
    .replace(/__TEMPLATE_(\w+)__/g, (_, name) => `JSON.parse(${JSON.stringify(JSON.stringify(values[name]))})`)
}

function page() {
  const posted = []
  const warnings = []
  let fetches = 0
  const window = {
    __TENQUILL_INTERNALS__: { convertFileSrc: (path, protocol) => `${protocol}://localhost/${encodeURIComponent(path)}` },
    ipc: { postMessage: (text) => posted.push(JSON.parse(text)) },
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
    console: { warn: (...args) => warnings.push(args.map(String).join(' ')) },
    fetch: () => {
      fetches += 1
      return Promise.reject(new TypeError('Load failed'))
    },
  }
  vm.runInNewContext(rendered(), context)
  return { window, posted, warnings, fetches: () => fetches }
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
