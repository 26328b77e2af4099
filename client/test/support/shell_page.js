// A page as the shell prepares it, inside node: the shell's real page scripts (presence,
// metadata, invoke transport, core, event dispatcher and event internals, path constants)
// run on this process's global object, and a small fake of the native side answers the
// "ipc" scheme requests they make through `fetch`.
//
// The fake native side implements the event service and channels the way the shell does
// (same listener table statements, same message forms) and records every call, so tests
// can check both what the client sends and what the page receives.

import { readFileSync } from 'node:fs'
import vm from 'node:vm'

const scriptsFolder = new URL('../../../resources/scripts/', import.meta.url)

const kListenersObject = '__internal_unstable_listeners_object_id__'
const kListenersFunction = '__internal_unstable_listeners_function_id__'
const kChannelFetchCommand = 'plugin:__TENQUILL_CHANNEL__|fetch'
const kChannelPrefix = '__CHANNEL__:'

function pageScript(name) {
  return readFileSync(new URL(`${name}.js`, scriptsFolder), 'utf8')
}

// Fills placeholders the way the shell's renderer does: a value becomes JSON.parse of an
// escaped single-quoted literal, raw script is inserted as it is.
function render(text, values) {
  return text.replace(/__(TEMPLATE|RAW)_([a-z_]+?)__/g, (_all, kind, name) => {
    if (!(name in values)) throw new Error(`no value for template placeholder ${name}`)
    const value = values[name]
    if (kind === 'RAW') return value
    return `JSON.parse('${JSON.stringify(value).replace(/[\\']/g, '\\$&')}')`
  })
}

function run(name, values = {}) {
  vm.runInThisContext(render(pageScript(name), values), { filename: `${name}.js` })
}

function targetAccepts(listenerTarget, emitTarget) {
  if (listenerTarget.kind === 'Any') return true
  switch (emitTarget.kind) {
    case 'Any':
      return true
    case 'App':
      return listenerTarget.kind === 'App'
    case 'AnyLabel':
      return ['AnyLabel', 'Window', 'Webview', 'WebviewWindow'].includes(listenerTarget.kind) &&
        listenerTarget.label === emitTarget.label
    default:
      return (listenerTarget.kind === emitTarget.kind || listenerTarget.kind === 'AnyLabel') &&
        listenerTarget.label === emitTarget.label
  }
}

/** The error reply of a command: the shell's text, sent as a JSON string. */
export class Refusal {
  constructor(value) {
    this.value = value
  }
}

class FakeNative {
  constructor() {
    this.calls = []
    this.handlers = new Map()
    this.listeners = new Map() // event name -> Map(eventId -> target)
    this.nextEventId = 0
    this.parked = new Map()
    this.nextDataId = 0
    this.channelIndices = new Map()
    this.gate = null
  }

  /** Answers `cmd` with `reply(args, headers)`; a thrown `Refusal` rejects the call. */
  on(cmd, reply) {
    this.handlers.set(cmd, reply)
  }

  /** Refuses `cmd` the way the authorization step does. */
  refuse(cmd) {
    this.on(cmd, () => {
      throw new Refusal(`Command ${cmd} not allowed by ACL`)
    })
  }

  /** The calls made with `cmd`, their arguments parsed as the shell parses them. */
  callsOf(cmd) {
    return this.calls.filter((call) => call.cmd === cmd)
  }

  /** Holds every reply until the returned function is called (to observe a call in flight). */
  hold() {
    let release
    this.gate = new Promise((resolve) => (release = resolve))
    return () => {
      this.gate = null
      release()
    }
  }

  async answer(cmd, args, headers) {
    this.calls.push({ cmd, args, headers })
    if (this.gate) await this.gate
    const custom = this.handlers.get(cmd)
    if (custom) return custom(args, headers)
    switch (cmd) {
      case 'plugin:event|listen':
        return this.listen(args)
      case 'plugin:event|unlisten':
        this.listeners.get(args.event)?.delete(args.eventId)
        return null
      case 'plugin:event|emit':
        this.emit(args.event, args.payload ?? null)
        return null
      case 'plugin:event|emit_to':
        this.emit(args.event, args.payload ?? null, args.target)
        return null
      case kChannelFetchCommand: {
        const id = Number(headers.get('Tenquill-Channel-Id'))
        if (!this.parked.has(id)) throw new Refusal('data not found')
        const body = this.parked.get(id)
        this.parked.delete(id)
        return body
      }
      default:
        throw new Refusal(`Command ${cmd.split('|')[1] ?? cmd} not found`)
    }
  }

  listen({ event, target, handler }) {
    const id = this.nextEventId++
    // The statement the event bus evaluates in the calling page.
    vm.runInThisContext(
      `(function () { const key = '${kListenersObject}'; if (window[key] === undefined) { Object.defineProperty(window, key, { value: Object.create(null) }) } ` +
        `const table = window[key]; if (table['${event}'] === undefined) { Object.defineProperty(table, '${event}', { value: Object.create(null), configurable: true, enumerable: true }) } ` +
        `Object.defineProperty(table['${event}'], ${id}, { value: { target: ${JSON.stringify(target)}, handlerId: ${handler} }, configurable: true, enumerable: true }) })()`,
    )
    if (!this.listeners.has(event)) this.listeners.set(event, new Map())
    this.listeners.get(event).set(id, target)
    return id
  }

  /** Emits as the shell does: one dispatch statement naming the selected listeners. */
  emit(event, payload, target = { kind: 'Any' }) {
    const ids = [...(this.listeners.get(event) ?? new Map())]
      .filter(([, listenerTarget]) => targetAccepts(listenerTarget, target))
      .map(([id]) => id)
    this.dispatch(event, payload, ids)
  }

  /** Evaluates a dispatch statement naming `ids`, whatever the registry says. */
  dispatch(event, payload, ids) {
    if (ids.length === 0) return
    vm.runInThisContext(
      `(function () { const dispatch = window['${kListenersFunction}']; if (dispatch) { dispatch({ event: '${event}', payload: ${JSON.stringify(payload)} }, ${JSON.stringify(ids)}) } })()`,
    )
  }

  /** The native side of a channel argument. */
  channel(argument) {
    if (typeof argument !== 'string' || !argument.startsWith(kChannelPrefix)) {
      throw new Error(`not a channel argument: ${JSON.stringify(argument)}`)
    }
    const handler = Number(argument.slice(kChannelPrefix.length))
    const nextIndex = () => {
      const index = this.channelIndices.get(handler) ?? 0
      this.channelIndices.set(handler, index + 1)
      return index
    }
    return {
      handler,
      // A small message: one evaluated runCallback statement.
      send: (message) =>
        vm.runInThisContext(
          `window.__TENQUILL_INTERNALS__.runCallback(${handler}, { message: ${JSON.stringify(message)}, index: ${nextIndex()} })`,
        ),
      // A large message: parked, and fetched by the page over the scheme transport.
      sendParked: (message) => {
        const index = nextIndex()
        const dataId = this.nextDataId++
        this.parked.set(dataId, message)
        vm.runInThisContext(
          `window.__TENQUILL_INTERNALS__.invoke('${kChannelFetchCommand}', null, { headers: { 'Tenquill-Channel-Id': '${dataId}' } })` +
            `.then((response) => window.__TENQUILL_INTERNALS__.runCallback(${handler}, { message: response, index: ${index} })).catch(console.error)`,
        )
      },
      // A raw frame, for ordering cases the shell cannot be made to produce on demand.
      frame: (frame) => vm.runInThisContext(`window.__TENQUILL_INTERNALS__.runCallback(${handler}, ${JSON.stringify(frame)})`),
      end: () =>
        vm.runInThisContext(
          `window.__TENQUILL_INTERNALS__.runCallback(${handler}, { end: true, index: ${this.channelIndices.get(handler) ?? 0} })`,
        ),
    }
  }
}

async function schemeRequest(native, url, init) {
  const prefix = 'ipc://localhost/'
  if (!String(url).startsWith(prefix)) throw new TypeError(`unexpected fetch of ${url}`)
  const cmd = decodeURIComponent(String(url).slice(prefix.length))
  const headers = new Headers(init.headers)
  const contentType = headers.get('Content-Type')
  let args
  if (contentType === 'application/json') {
    args = init.body === '' ? {} : JSON.parse(init.body)
  } else {
    args = new Uint8Array(init.body instanceof ArrayBuffer ? init.body : init.body.buffer)
  }
  let ok = true
  let reply
  try {
    reply = await native.answer(cmd, args, headers)
  } catch (failure) {
    if (!(failure instanceof Refusal)) throw failure
    ok = false
    reply = failure.value
  }
  const responseHeaders = { 'Tenquill-Response': ok ? 'ok' : 'error' }
  if (reply instanceof Uint8Array) {
    return new Response(reply, { headers: { ...responseHeaders, 'Content-Type': 'application/octet-stream' } })
  }
  return new Response(JSON.stringify(reply ?? null), { headers: { ...responseHeaders, 'Content-Type': 'application/json' } })
}

let installed = null

/**
 * Prepares this process's global object as a shell page (once per process: the presence
 * script defines its globals for good) and returns the fake native side. Each call
 * resets the native side's handlers and records.
 */
export function shellPage({ windowLabel = 'main', webviewLabel = 'main' } = {}) {
  if (installed) {
    Object.assign(installed, new FakeNative())
    return installed
  }
  const native = new FakeNative()
  globalThis.window = globalThis
  // The page's window is an event target; no reply-channel relay listens on this one,
  // so every call takes the scheme, which the fake native side answers.
  const events = new EventTarget()
  globalThis.addEventListener = events.addEventListener.bind(events)
  globalThis.removeEventListener = events.removeEventListener.bind(events)
  globalThis.dispatchEvent = events.dispatchEvent.bind(events)
  globalThis.fetch = (url, init) => schemeRequest(installed, url, init)
  globalThis.ipc = Object.freeze({
    postMessage: () => {
      throw new Error('the message channel is not used while the scheme transport works')
    },
  })
  run('presence')
  run('invoke', {
    process_ipc_message_fn: pageScript('process_ipc_message'),
    os_name: 'macos',
    fetch_channel_data_command: kChannelFetchCommand,
    invoke_key: '0123456789abcdefghij',
    reply_call_event: '__TENQUILL_IPC_CALL__',
    reply_event: '__TENQUILL_IPC_REPLY__',
    scheme_commands: [kChannelFetchCommand, 'plugin:image|rgba'],
    reply_channel_max_payload: 8192,
  })
  run('metadata', { window_label: JSON.stringify(windowLabel), webview_label: JSON.stringify(webviewLabel) })
  run('ipc_protocol')
  run('core')
  run('event_init', { listeners_function: kListenersFunction, listeners_object: kListenersObject })
  run('event_internals', { listeners_object: kListenersObject })
  run('path_constants', { sep: '/', delimiter: ':' })
  installed = native
  return native
}

/** The page's live reply-handler table. */
export function callbackTable() {
  return globalThis.__TENQUILL_INTERNALS__.callbacks
}

/** The page's listener table entry of an event, as the shell's statements left it. */
export function listenerEntry(event, eventId) {
  return globalThis[kListenersObject]?.[event]?.[eventId]
}

/** Resolves once `predicate` holds, polling on the event loop; rejects after `timeout` ms. */
export function until(predicate, timeout = 2000) {
  const started = Date.now()
  return new Promise((resolve, reject) => {
    const check = () => {
      if (predicate()) return resolve()
      if (Date.now() - started > timeout) return reject(new Error('condition not reached in time'))
      setImmediate(check)
    }
    check()
  })
}
