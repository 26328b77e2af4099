// The event bus from the page's side: listening to named events, emitting them, and the
// names of the events the window host sends about windows, web views and file drags.

import { callSafely, eventPluginInternals, withShell } from './core.js'

/** Who a listener listens to, or who an emit is meant for. */
export type ShellEventTarget =
  | { kind: 'Any' }
  | { kind: 'AnyLabel'; label: string }
  | { kind: 'App' }
  | { kind: 'Window'; label: string }
  | { kind: 'Webview'; label: string }
  | { kind: 'WebviewWindow'; label: string }

/** A target, or a bare label standing for `{ kind: 'AnyLabel', label }`. */
export type EventTargetLike = ShellEventTarget | string

/** The events the window host emits about windows, web views and drags. */
export const TenquillEvent = {
  WINDOW_RESIZED: 'window://resized',
  WINDOW_MOVED: 'window://moved',
  WINDOW_CLOSE_REQUESTED: 'window://close-requested',
  WINDOW_DESTROYED: 'window://destroyed',
  WINDOW_FOCUS: 'window://focus',
  WINDOW_BLUR: 'window://blur',
  WINDOW_SCALE_FACTOR_CHANGED: 'window://scale-changed',
  WINDOW_THEME_CHANGED: 'window://theme-changed',
  DRAG_ENTER: 'drag://enter',
  DRAG_OVER: 'drag://over',
  DRAG_DROP: 'drag://drop',
  DRAG_LEAVE: 'drag://leave',
  WINDOW_CREATED: 'window://created',
  WEBVIEW_CREATED: 'webview://created',
} as const

export type TenquillEventName = (typeof TenquillEvent)[keyof typeof TenquillEvent]

/** A size or position in physical pixels, as event payloads carry them. */
export interface PhysicalSizeJson {
  width: number
  height: number
}
export interface PhysicalPositionJson {
  x: number
  y: number
}

/**
 * The events the shell itself emits, by name, with their payloads. `listen` and `once`
 * type a handler's payload from this map; any other name is the page's own event, whose
 * payload type the caller gives (`listen<{ noteId: number }>('note-saved', ...)`).
 *
 * Global shortcut presses are not events: they reach the handler given to
 * `globalShortcut.register` (a `ShortcutEvent`).
 */
export interface ShellEventMap {
  'window://resized': PhysicalSizeJson
  'window://moved': PhysicalPositionJson
  'window://close-requested': null
  'window://destroyed': null
  'window://focus': null
  'window://blur': null
  'window://scale-changed': { scaleFactor: number; size: PhysicalSizeJson }
  /** The system appearance changed. */
  'window://theme-changed': 'light' | 'dark'
  'drag://enter': { paths: string[]; position: PhysicalPositionJson }
  'drag://over': { position: PhysicalPositionJson }
  'drag://drop': { paths: string[]; position: PhysicalPositionJson }
  'drag://leave': null
  /** Emitted for windows created after start-up, which this shell does not create. */
  'window://created': unknown
  /** Emitted for web views created after start-up, which this shell does not create. */
  'webview://created': unknown
  /** Every delivery of the shell's own links, as the array of URLs. */
  'deep-link://new-url': string[]
  /** One link of the shell's scheme, relayed as an OAuth callback. */
  'oauth://callback': string
}

export type ShellEventName = keyof ShellEventMap

/**
 * An event name: Unicode letters and digits and "-", "/", ":", "_". The shell refuses
 * any other character with its argument error.
 */
export type EventName = ShellEventName | (string & Record<never, never>)

// Keeps a type parameter from being inferred from where it is used, so that a handler
// annotated with another payload type is refused instead of redefining the payload
// (what TypeScript 5.4's `NoInfer` does, in a form older compilers read too).
type NoInference<T> = [T][T extends unknown ? 0 : never]

/**
 * The payload type of an event: the shell's own from `ShellEventMap`, otherwise the type
 * the caller names (`unknown` when it names none).
 */
export type EventPayload<K extends string, T = never> = [T] extends [never]
  ? K extends ShellEventName
    ? ShellEventMap[K]
    : unknown
  : T

/** What a handler receives. `id` is the identifier of the listener being called. */
export interface ShellEvent<T> {
  event: EventName
  id: number
  payload: T
}

/** @deprecated Use `ShellEventTarget`: this name hides the DOM's own `EventTarget`. Goes in the next version. */
export type EventTarget = ShellEventTarget

/** @deprecated Use `ShellEvent`: this name hides the DOM's own `Event`. Goes in the next version. */
export type Event<T> = ShellEvent<T>

export type EventCallback<T> = (event: ShellEvent<T>) => void

/**
 * The handler `listen` and `once` take for the event `K`: its payload is the shell's own
 * for a name of `ShellEventMap`, else `T` as the caller names it. A handler annotated
 * with another payload type is refused rather than taken as naming it.
 */
export type EventHandler<K extends string, T = never> = EventCallback<EventPayload<K, NoInference<T>>>

/**
 * Stops a listener: the page handler is forgotten at once, and the shell is told to stop
 * sending. Calling it again does nothing.
 */
export type UnlistenFn = () => Promise<void>

export interface ListenOptions {
  /** Which emits to receive; every emit of the name by default (`{ kind: 'Any' }`). */
  target?: EventTargetLike
  /**
   * Stops the listener when it aborts, as calling the returned function would. A signal
   * that has aborted already registers nothing. After the abort the handler is not called
   * again, even for an event already on its way or while the listen call is pending.
   */
  signal?: AbortSignal
}

// Argument shaping of the event service, in one place.
const commands = {
  listen: (event: string, target: ShellEventTarget, handler: number) => ['plugin:event|listen', { event, target, handler }] as const,
  unlisten: (event: string, eventId: number) => ['plugin:event|unlisten', { event, eventId }] as const,
  emit: (event: string, payload: unknown) =>
    ['plugin:event|emit', payload === undefined ? { event } : { event, payload }] as const,
  emitTo: (target: ShellEventTarget, event: string, payload: unknown) =>
    ['plugin:event|emit_to', payload === undefined ? { target, event } : { target, event, payload }] as const,
}

/** @internal A target in its wire form; a bare label means any window or web view with it. */
export function toEventTarget(target: EventTargetLike | undefined): ShellEventTarget {
  if (target === undefined) return { kind: 'Any' }
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target }
  return target
}

function unlistenFunction(event: string, eventId: number, handlerId: number): UnlistenFn {
  let done: Promise<void> | undefined
  return () => {
    done ??= withShell(async (internals) => {
      // The page handler goes first: an event already on its way finds no handler and is dropped.
      const helper = eventPluginInternals()
      if (helper) helper.unregisterListener(event, eventId)
      else internals.unregisterCallback(handlerId)
      const [cmd, args] = commands.unlisten(event, eventId)
      await internals.invoke(cmd, args)
    })
    return done
  }
}

async function listenWith<T>(
  event: EventName,
  target: ShellEventTarget,
  receive: (event: ShellEvent<T>, handlerId: number) => void,
): Promise<{ eventId: number; handlerId: number }> {
  return withShell(async (internals) => {
    let handlerId = 0
    handlerId = internals.transformCallback(
      // The page's dispatcher hands one object to every listener of an emit and rewrites its
      // `id` before each call: give each handler its own copy.
      (delivered: ShellEvent<T>) =>
        callSafely(() => receive({ event: delivered.event, id: delivered.id, payload: delivered.payload }, handlerId)),
      false,
    )
    const [cmd, args] = commands.listen(event, target, handlerId)
    try {
      const eventId = (await internals.invoke(cmd, args)) as number
      return { eventId, handlerId }
    } catch (failure) {
      internals.unregisterCallback(handlerId)
      throw failure
    }
  })
}

// Listens with `receive`, and stops on `signal`. `receive` gets each event and the
// listener's stop function (the event names its listener, so that works before the
// listen call has answered). An aborted signal stops deliveries at once; the shell
// is told once the listen call has answered.
async function subscribe<T>(
  event: EventName,
  options: ListenOptions | undefined,
  receive: (event: ShellEvent<T>, stop: () => UnlistenFn) => void,
): Promise<UnlistenFn> {
  const signal = options?.signal
  if (signal?.aborted) return async () => {}
  let stopped = false
  let stop: UnlistenFn | undefined
  const onAbort = () => {
    stopped = true
    if (stop) stop().catch(() => {})
  }
  signal?.addEventListener('abort', onAbort, { once: true })
  const stopFor = (eventId: number, handlerId: number): UnlistenFn => {
    if (!stop) {
      const unlisten = unlistenFunction(event, eventId, handlerId)
      stop = () => {
        stopped = true
        signal?.removeEventListener('abort', onAbort)
        return unlisten()
      }
    }
    return stop
  }
  try {
    const { eventId, handlerId } = await listenWith<T>(event, toEventTarget(options?.target), (delivered, id) => {
      if (!stopped) receive(delivered, () => stopFor(delivered.id, id))
    })
    const unlisten = stopFor(eventId, handlerId)
    if (stopped) unlisten().catch(() => {})
    return unlisten
  } catch (failure) {
    signal?.removeEventListener('abort', onAbort)
    throw failure
  }
}

/**
 * Calls `handler` for every event of the name until the returned function is called (or
 * `options.signal` aborts). An event emitted before the promise settles may already
 * reach the handler. The shell's own events (`ShellEventMap`) type their payload; for
 * the page's own events name it: `listen<{ noteId: number }>('note-saved', ...)`.
 */
export async function listen<T = never, K extends EventName = EventName>(
  event: K,
  handler: EventHandler<K, T>,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  return subscribe<EventPayload<K, T>>(event, options, (delivered) => handler(delivered))
}

/** Calls `handler` for the next event of the name only, then stops listening. */
export async function once<T = never, K extends EventName = EventName>(
  event: K,
  handler: EventHandler<K, T>,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  return subscribe<EventPayload<K, T>>(event, options, (delivered, stop) => {
    stop()().catch(() => {})
    handler(delivered)
  })
}

/** Emits an event to every listener of the name, the page's and the shell's own. */
export async function emit<T = unknown>(event: EventName, payload?: T): Promise<void> {
  const [cmd, args] = commands.emit(event, payload)
  await withShell((internals) => internals.invoke(cmd, args))
}

/** Emits an event to the listeners the target selects (and every `Any` listener). */
export async function emitTo<T = unknown>(target: EventTargetLike, event: EventName, payload?: T): Promise<void> {
  const [cmd, args] = commands.emitTo(toEventTarget(target), event, payload)
  await withShell((internals) => internals.invoke(cmd, args))
}
