// The bridge's payload encoding: plain data is written without the replacer, and every
// value gets exactly the text the replacer gives it, whichever way it is written.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import vm from 'node:vm'

const source = readFileSync(new URL('../../resources/scripts/process_ipc_message.js', import.meta.url), 'utf8')
const processIpcMessage = vm.runInThisContext(source)

// The encoding as the bridge defines it: one replacer over the whole value.
function reference(value) {
  return JSON.stringify(value, (_key, v) => {
    if (typeof v !== 'object' || v === null) return v
    if (v instanceof Map) return Object.fromEntries(v.entries())
    if (v instanceof Uint8Array) return Array.from(v)
    if (v instanceof ArrayBuffer) return Array.from(new Uint8Array(v))
    if (typeof v.__TENQUILL_TO_IPC_KEY__ === 'function') return v.__TENQUILL_TO_IPC_KEY__()
    return v
  })
}

const nested = (depth, leaf) => (depth === 0 ? leaf : [nested(depth - 1, leaf)])

test('every kind of value gets the text the replacer gives it', () => {
  class Point {
    constructor() {
      this.x = 1
    }
  }
  const bare = Object.create(null)
  bare.inner = new Map([['a', new Uint8Array([1, 2])]])
  const cases = {
    'plain records': [{ id: 1, name: 'r', tags: ['t', 'u'], on: true, note: null, score: 1.5 }],
    'a primitive': 'text',
    'nothing to write': undefined,
    'a Map deep inside plain data': { a: [{ b: { c: new Map([['k', [1, new Map([['j', 2]])]]]) } }] },
    'bytes inside plain data': { n: new Uint8Array([5, 6]), b: new Uint8Array([7]).buffer },
    'the serialisation key': [1, { __TENQUILL_TO_IPC_KEY__: () => '__CHANNEL__:7' }],
    'the serialisation key on an array': Object.assign(['x'], { __TENQUILL_TO_IPC_KEY__: () => 'own' }),
    'a Date': { when: new Date(0) },
    'toJSON of a plain object': { own: { toJSON: () => new Map([['m', 1]]) } },
    'a class instance': { p: new Point() },
    'a null-prototype object': bare,
    'a getter that gives a Map': { get late() { return new Map([['g', 1]]) } },
    'nesting past the walk bound': nested(2100, new Map([['deep', 1]])),
    'plain nesting past the walk bound': nested(2100, 1),
    'holes and undefined members': { list: [1, , undefined, () => 1], gone: undefined },
  }
  for (const [name, value] of Object.entries(cases)) {
    const encoded = processIpcMessage(value)
    assert.equal(encoded.contentType, 'application/json', name)
    assert.equal(encoded.data, reference(value), name)
  }
})

test('a cycle is refused as the engine refuses it', () => {
  const cyclic = { list: [] }
  cyclic.list.push(cyclic)
  assert.throws(() => processIpcMessage(cyclic), TypeError)
})

test('bytes and arrays of byte values travel as bytes', () => {
  const buffer = new ArrayBuffer(2)
  assert.equal(processIpcMessage(buffer).data, buffer)
  assert.deepEqual(processIpcMessage([0, 255]), { contentType: 'application/octet-stream', data: new Uint8Array([0, 255]) })
  assert.equal(processIpcMessage([0, 256]).contentType, 'application/json')
})
