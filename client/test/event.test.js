// Listening, unlistening and emitting against the shell's real page scripts and a native
// side that keeps its listener registry the way the shell does.

import assert from 'node:assert/strict'
import { test } from 'node:test'

import { Refusal, callbackTable, listenerEntry, shellPage, until } from './support/shell_page.js'

shellPage()
const event = await import('../dist/event.js')
const { getCurrentWindow } = await import('../dist/window.js')
const deepLink = await import('../dist/deepLink.js')
const oauth = await import('../dist/oauth.js')

test('a listener receives each emit with its payload and its own id', { timeout: 5000 }, async () => {
  const native = shellPage()
  const first = []
  const second = []
  const stopFirst = await event.listen('note-saved', (e) => first.push(e))
  const stopSecond = await event.listen('note-saved', (e) => second.push(e))
  await event.emit('note-saved', { id: 7 })
  await event.emit('note-saved')

  const [listenFirst, listenSecond] = native.callsOf('plugin:event|listen')
  assert.deepEqual(listenFirst.args.target, { kind: 'Any' })
  assert.equal(typeof listenFirst.args.handler, 'number')
  assert.deepEqual(first.map((e) => e.payload), [{ id: 7 }, null])
  assert.deepEqual(second.map((e) => e.payload), [{ id: 7 }, null])
  assert.ok(first.every((e) => e.event === 'note-saved' && e.id === 0))
  assert.ok(second.every((e) => e.id === 1))
  assert.deepEqual(native.callsOf('plugin:event|emit').map((call) => call.args), [
    { event: 'note-saved', payload: { id: 7 } },
    { event: 'note-saved' },
  ])
  assert.notEqual(listenFirst.args.handler, listenSecond.args.handler)
  await stopFirst()
  await stopSecond()
})

test('unlisten forgets the page handler at once and tells the shell once', { timeout: 5000 }, async (t) => {
  const native = shellPage()
  const warnings = []
  t.mock.method(console, 'warn', (text) => warnings.push(text))
  const seen = []
  const unlisten = await event.listen('sync', (e) => seen.push(e.payload))
  const { handler } = native.callsOf('plugin:event|listen')[0].args
  const eventId = native.listeners.get('sync').keys().next().value

  // The shell has not processed the unlisten yet when the next emit is dispatched.
  const release = native.hold()
  const stopping = unlisten()
  const again = unlisten()
  assert.equal(callbackTable().has(handler), false, 'the handler is gone before the shell answers')
  native.dispatch('sync', 'in flight', [eventId])
  release()
  await stopping
  await again

  assert.deepEqual(seen, [])
  assert.deepEqual(native.callsOf('plugin:event|unlisten').map((call) => call.args), [{ event: 'sync', eventId }])
  assert.equal(native.listeners.get('sync').size, 0)
  // The page table keeps its entry (the shell's page script leaves it), only its handler is gone.
  assert.equal(listenerEntry('sync', eventId).handlerId, handler)
  assert.equal(warnings.length, 1)
  assert.match(warnings[0], new RegExp(`No callback exists for id ${handler}`))
})

test('once delivers a single event and unlistens even when two arrive together', { timeout: 5000 }, async () => {
  const native = shellPage()
  const seen = []
  const unlisten = await event.once('ready', (e) => seen.push(e.payload))
  const eventId = native.listeners.get('ready').keys().next().value
  native.dispatch('ready', 1, [eventId])
  native.dispatch('ready', 2, [eventId])
  await unlisten()
  assert.deepEqual(seen, [1])
  assert.deepEqual(native.callsOf('plugin:event|unlisten').map((call) => call.args), [{ event: 'ready', eventId }])
})

test('once works when the event arrives before the listen call has answered', { timeout: 5000 }, async () => {
  const native = shellPage()
  const seen = []
  // The shell records the listener and may dispatch to it before its reply reaches the page.
  native.on('plugin:event|listen', (args) => {
    const id = native.listen(args)
    native.dispatch('early', 'first', [id])
    return id
  })
  const unlisten = await event.once('early', (e) => seen.push(e.payload))
  await unlisten()
  assert.deepEqual(seen, ['first'])
  assert.equal(native.callsOf('plugin:event|unlisten').length, 1)
})

test('a failed listen leaves no page handler behind and rejects with the shell text', { timeout: 5000 }, async () => {
  const native = shellPage()
  const text =
    'invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.'
  native.on('plugin:event|listen', () => {
    throw new Refusal(text)
  })
  const before = callbackTable().size
  await assert.rejects(event.listen('bad name', () => {}), (failure) => failure.message === text && failure.code === 'INVALID_ARGS')
  assert.equal(callbackTable().size, before)
})

test('a listener that throws does not keep the next listener from its event', { timeout: 5000 }, async (t) => {
  shellPage()
  t.mock.method(console, 'error', () => {})
  const seen = []
  const stopA = await event.listen('boom', () => {
    throw new Error('first listener failed')
  })
  const stopB = await event.listen('boom', (e) => seen.push(e.payload))
  await event.emit('boom', 'x')
  assert.deepEqual(seen, ['x'])
  await stopA()
  await stopB()
})

test('targets: labels, window handles and emitTo select the listeners the shell would', { timeout: 5000 }, async () => {
  const native = shellPage()
  const seen = []
  const stops = [
    await event.listen('t', () => seen.push('any')),
    await event.listen('t', () => seen.push('label main'), { target: 'main' }),
    await getCurrentWindow().listen('t', () => seen.push('window main')),
    await event.listen('t', () => seen.push('webview main'), { target: { kind: 'Webview', label: 'main' } }),
  ]
  assert.deepEqual(native.callsOf('plugin:event|listen').map((call) => call.args.target), [
    { kind: 'Any' },
    { kind: 'AnyLabel', label: 'main' },
    { kind: 'Window', label: 'main' },
    { kind: 'Webview', label: 'main' },
  ])
  await event.emitTo('main', 't')
  assert.deepEqual(native.callsOf('plugin:event|emit_to')[0].args, { target: { kind: 'AnyLabel', label: 'main' }, event: 't' })
  assert.deepEqual(seen.sort(), ['any', 'label main', 'webview main', 'window main'])
  seen.length = 0
  await event.emitTo({ kind: 'Webview', label: 'main' }, 't', 1)
  assert.deepEqual(seen.sort(), ['any', 'label main', 'webview main'])
  for (const stop of stops) await stop()
})

test('window helpers shape lifecycle payloads', { timeout: 5000 }, async () => {
  const native = shellPage()
  const seen = []
  const appWindow = getCurrentWindow()
  const stops = [
    await appWindow.onResized((size) => seen.push(['resized', size.type, size.width, size.height])),
    await appWindow.onFocusChanged((focused) => seen.push(['focus', focused])),
    await appWindow.onDragDropEvent((drag) => seen.push(['drag', drag])),
  ]
  native.emit('window://resized', { width: 1280, height: 860 }, { kind: 'Window', label: 'main' })
  native.emit('window://blur', null, { kind: 'Window', label: 'main' })
  native.emit('drag://drop', { paths: ['/tmp/a.md'], position: { x: 3, y: 4 } }, { kind: 'AnyLabel', label: 'main' })
  native.emit('drag://leave', null, { kind: 'AnyLabel', label: 'main' })
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    ['resized', 'Physical', 1280, 860],
    ['focus', false],
    ['drag', { type: 'drop', paths: ['/tmp/a.md'], position: { type: 'Physical', x: 3, y: 4 } }],
    ['drag', { type: 'leave' }],
  ])
  for (const stop of stops) await stop()
  assert.equal(native.callsOf('plugin:event|unlisten').length, native.callsOf('plugin:event|listen').length)
})

test('deep links and OAuth callbacks reach their handlers', { timeout: 5000 }, async () => {
  const native = shellPage()
  const urls = []
  const callbacks = []
  const stopUrls = await deepLink.onOpenUrl((list) => urls.push(list))
  const stopCallbacks = await oauth.onCallback((link) => callbacks.push(link))
  native.emit('deep-link://new-url', ['tenquill://auth?code=1', 'tenquill://open/2'])
  native.emit('oauth://callback', 'tenquill://auth?code=1')
  assert.deepEqual(urls, [['tenquill://auth?code=1', 'tenquill://open/2']])
  assert.deepEqual(callbacks, ['tenquill://auth?code=1'])
  await stopUrls()
  await stopCallbacks()
})

test('an aborted signal stops a listener: the handler at once, the shell once', { timeout: 5000 }, async () => {
  const native = shellPage()
  const seen = []
  const controller = new AbortController()
  const unlisten = await event.listen('sync', (e) => seen.push(e.payload), { signal: controller.signal })
  const eventId = native.listeners.get('sync').keys().next().value
  native.dispatch('sync', 'before', [eventId])
  // The shell has not answered the unlisten yet when an event already on its way arrives.
  const release = native.hold()
  controller.abort()
  native.dispatch('sync', 'after', [eventId])
  release()
  await unlisten() // also fine after the abort: the shell still hears of it once
  controller.abort()
  assert.deepEqual(seen, ['before'])
  assert.deepEqual(native.callsOf('plugin:event|unlisten').map((call) => call.args), [{ event: 'sync', eventId }])
  assert.equal(native.listeners.get('sync').size, 0)
})

test('a signal that aborted already registers nothing', { timeout: 5000 }, async () => {
  const native = shellPage()
  const unlisten = await event.once('sync', () => {}, { signal: AbortSignal.abort() })
  await unlisten()
  assert.equal(native.calls.length, 0)
})

test('an abort while the listen call is pending drops early events and unlistens once it answers', { timeout: 5000 }, async () => {
  const native = shellPage()
  const seen = []
  const controller = new AbortController()
  let listened
  native.on('plugin:event|listen', (args) => {
    listened = native.listen(args)
    // The abort comes after the shell recorded the listener and before its answer arrives.
    controller.abort()
    native.dispatch('early', 'dropped', [listened])
    return listened
  })
  await event.listen('early', (e) => seen.push(e.payload), { signal: controller.signal })
  await until(() => native.callsOf('plugin:event|unlisten').length === 1)
  assert.deepEqual(seen, [])
  assert.deepEqual(native.callsOf('plugin:event|unlisten')[0].args, { event: 'early', eventId: listened })
})

test('unlistening by hand lets go of the signal, and window handles take one too', { timeout: 5000 }, async () => {
  const native = shellPage()
  const controller = new AbortController()
  const added = []
  const removed = []
  const { signal } = controller
  const add = signal.addEventListener.bind(signal)
  const remove = signal.removeEventListener.bind(signal)
  signal.addEventListener = (type, listener, options) => (added.push(type), add(type, listener, options))
  signal.removeEventListener = (type, listener, options) => (removed.push(type), remove(type, listener, options))
  const seen = []
  const unlisten = await getCurrentWindow().listen('window://focus', (e) => seen.push(e.event), { signal })
  native.emit('window://focus', null, { kind: 'Window', label: 'main' })
  await unlisten()
  controller.abort()
  assert.deepEqual(seen, ['window://focus'])
  assert.deepEqual(added, ['abort'])
  assert.deepEqual(removed, ['abort'])
  assert.deepEqual(native.callsOf('plugin:event|listen')[0].args.target, { kind: 'Window', label: 'main' })
  assert.equal(native.callsOf('plugin:event|unlisten').length, 1)
})
