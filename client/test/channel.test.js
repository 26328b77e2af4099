// Channels against the shell's real page scripts: order restored by index whatever the
// arrival order, the end marker delivered once, and nothing delivered after it.

import assert from 'node:assert/strict'
import { test } from 'node:test'

import { callbackTable, shellPage } from './support/shell_page.js'

const native = shellPage()
const { Channel } = await import('../dist/core.js')

function recordingChannel() {
  const seen = []
  let ended = 0
  let resolveEnd
  const endedPromise = new Promise((resolve) => (resolveEnd = resolve))
  const channel = new Channel((message) => seen.push(message))
  channel.onend = () => {
    ended += 1
    seen.push('<end>')
    resolveEnd()
  }
  return { channel, seen, endedCount: () => ended, ended: endedPromise }
}

// Each case drives the native side of one channel; `expected` is what onmessage and
// onend saw, in order.
const cases = [
  {
    name: 'messages in sending order are delivered as they come',
    drive: (side) => {
      side.send('a')
      side.send('b')
      side.end()
    },
    expected: ['a', 'b', '<end>'],
  },
  {
    name: 'messages arriving in reverse are held back and delivered in index order',
    drive: (side) => {
      side.frame({ message: 'c', index: 2 })
      side.frame({ message: 'b', index: 1 })
      side.frame({ message: 'a', index: 0 })
      side.frame({ end: true, index: 3 })
    },
    expected: ['a', 'b', 'c', '<end>'],
  },
  {
    name: 'a large message fetched by the page is overtaken by small ones and still comes first',
    drive: (side) => {
      side.sendParked({ big: 'x'.repeat(9000) })
      side.send('small-1')
      side.send('small-2')
      side.end()
    },
    expected: [{ big: 'x'.repeat(9000) }, 'small-1', 'small-2', '<end>'],
  },
  {
    name: 'the end marker arriving before the last message waits for it',
    drive: (side) => {
      side.frame({ message: 'a', index: 0 })
      side.frame({ end: true, index: 2 })
      side.frame({ message: 'b', index: 1 })
    },
    expected: ['a', 'b', '<end>'],
  },
  {
    name: 'the end marker of a channel that sent nothing ends it at once',
    drive: (side) => side.end(),
    expected: ['<end>'],
  },
  {
    name: 'a repeated index is delivered once',
    drive: (side) => {
      side.frame({ message: 'a', index: 0 })
      side.frame({ message: 'a-again', index: 0 })
      side.frame({ message: 'c', index: 2 })
      side.frame({ message: 'c-again', index: 2 })
      side.frame({ message: 'b', index: 1 })
      side.frame({ end: true, index: 3 })
    },
    expected: ['a', 'b', 'c', '<end>'],
  },
  {
    name: 'a second end marker and messages past the end are ignored',
    drive: (side) => {
      side.frame({ end: true, index: 1 })
      side.frame({ message: 'late', index: 1 })
      side.frame({ end: true, index: 2 })
      side.frame({ message: 'a', index: 0 })
    },
    expected: ['a', '<end>'],
  },
]

for (const { name, drive, expected } of cases) {
  test(name, { timeout: 5000 }, async () => {
    const { channel, seen, ended, endedCount } = recordingChannel()
    drive(native.channel(channel.toJSON()))
    await ended
    assert.deepEqual(seen, expected)
    assert.equal(endedCount(), 1)
    assert.equal(channel.closed, true)
    assert.equal(callbackTable().has(channel.id), false, 'an ended channel forgets its page handler')
  })
}

test('bytes sent on a channel arrive as an ArrayBuffer, parked or direct', { timeout: 5000 }, async () => {
  const { channel, seen, ended } = recordingChannel()
  const side = native.channel(channel.toJSON())
  // A parked byte message travels back through the scheme as bytes.
  side.sendParked(Uint8Array.from({ length: 1024 }, (_, i) => i % 256))
  side.end()
  await ended
  assert.ok(seen[0] instanceof ArrayBuffer)
  assert.equal(seen[0].byteLength, 1024)
  assert.equal(new Uint8Array(seen[0])[1023], 1023 % 256)
})

test('a handler that throws does not stop the messages after it', { timeout: 5000 }, async (t) => {
  const errors = []
  t.mock.method(console, 'error', (failure) => errors.push(failure))
  const seen = []
  const channel = new Channel((message) => {
    seen.push(message)
    if (message === 'a') throw new Error('handler failed')
  })
  const ended = new Promise((resolve) => (channel.onend = resolve))
  const side = native.channel(channel.toJSON())
  side.frame({ message: 'b', index: 1 })
  side.frame({ message: 'a', index: 0 })
  side.end()
  await ended
  assert.deepEqual(seen, ['a', 'b'])
  assert.equal(errors.length, 1)
  assert.equal(errors[0].message, 'handler failed')
})

test('a closed channel serialises to its argument form and receives nothing more', { timeout: 5000 }, (t) => {
  const warnings = []
  t.mock.method(console, 'warn', (text) => warnings.push(text))
  const seen = []
  const channel = new Channel((message) => seen.push(message))
  assert.equal(JSON.stringify({ handler: channel }), `{"handler":"__CHANNEL__:${channel.id}"}`)
  channel.close()
  native.channel(channel.toJSON()).send('after close')
  assert.deepEqual(seen, [])
  assert.equal(warnings.length, 1)
  assert.match(warnings[0], new RegExp(`No callback exists for id ${channel.id}`))
})
