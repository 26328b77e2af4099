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

/**
 * An event name: Unicode letters and digits and "-", "/", ":", "_". The shell refuses
 * any other character with its argument error.
 */
export type EventName = TenquillEventName | (string & Record<never, never>)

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
 * Stops a listener: the page handler is forgotten at once, and the shell is told to stop
 * sending. Calling it again does nothing.
 */
export type UnlistenFn = () => Promise<void>

export interface ListenOptions {
  /** Which emits to receive; every emit of the name by default (`{ kind: 'Any' }`). */
  target?: EventTargetLike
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

/**
 * Calls `handler` for every event of the name until the returned function is called.
 * An event emitted before the promise settles may already reach the handler.
 */
export async function listen<T = unknown>(
  event: EventName,
  handler: EventCallback<T>,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  const { eventId, handlerId } = await listenWith<T>(event, toEventTarget(options?.target), (delivered) =>
    handler(delivered),
  )
  return unlistenFunction(event, eventId, handlerId)
}

/** Calls `handler` for the next event of the name only, then stops listening. */
export async function once<T = unknown>(
  event: EventName,
  handler: EventCallback<T>,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  let fired = false
  let stop: UnlistenFn | undefined
  const stopFor = (eventId: number, handlerId: number) => (stop ??= unlistenFunction(event, eventId, handlerId))
  const { eventId, handlerId } = await listenWith<T>(event, toEventTarget(options?.target), (delivered, id) => {
    if (fired) return
    fired = true
    // The event names its listener, so this works even before the listen call has answered.
    stopFor(delivered.id, id)().catch(() => {})
    handler(delivered)
  })
  return stopFor(eventId, handlerId)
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
