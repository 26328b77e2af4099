// The shell's page scripts themselves, where the page's safety depends on them.

import assert from 'node:assert/strict'
import { test } from 'node:test'

import { shellPage } from './support/shell_page.js'

shellPage()
const internals = globalThis.__TENQUILL_INTERNALS__
const dispatch = globalThis.__internal_unstable_listeners_function_id__

test('one listener that throws does not keep the others from the event', () => {
  const seen = []
  const throwing = internals.transformCallback(() => {
    throw new Error('listener failed')
  })
  const listening = internals.transformCallback((event) => seen.push(event.id))
  const table = (globalThis.__internal_unstable_listeners_object_id__ ??= Object.create(null))
  table['page-scripts-test'] = { 1: { target: { kind: 'Any' }, handlerId: throwing }, 2: { target: { kind: 'Any' }, handlerId: listening } }
  const errors = []
  const original = console.error
  console.error = (failure) => errors.push(failure)
  try {
    dispatch({ event: 'page-scripts-test', payload: null }, [1, 2])
  } finally {
    console.error = original
  }
  assert.deepEqual(seen, [2])
  assert.equal(errors.length, 1)
})

test('a reply whose body cannot be read rejects the call and never sends it twice', async () => {
  const original = globalThis.fetch
  let sent = 0
  globalThis.fetch = async () => {
    sent += 1
    return new Response('{not json', { headers: { 'Tenquill-Response': 'ok', 'Content-Type': 'application/json' } })
  }
  try {
    await assert.rejects(internals.invoke('plugin:app|version'), (failure) => String(failure).includes('SyntaxError'))
  } finally {
    globalThis.fetch = original
  }
  assert.equal(sent, 1)
})

test('plain arrays travel as bytes only when every element is a byte', async () => {
  const original = globalThis.fetch
  const types = []
  globalThis.fetch = async (_url, init) => {
    types.push(new Headers(init.headers).get('Content-Type'))
    return new Response('null', { headers: { 'Tenquill-Response': 'ok', 'Content-Type': 'application/json' } })
  }
  try {
    await internals.invoke('plugin:test|bytes', [0, 1, 255])
    await internals.invoke('plugin:test|json', [300, -1])
    await internals.invoke('plugin:test|json', { __TENQUILL_TO_IPC_KEY__: 'not a function' })
  } finally {
    globalThis.fetch = original
  }
  assert.deepEqual(types, ['application/octet-stream', 'application/json', 'application/json'])
})
