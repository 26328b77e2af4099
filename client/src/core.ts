// The bridge itself: calling a native command, page-side reply handlers, channels that
// stream numbered messages back, and handles of native objects the page created.
//
// Everything here goes through the objects the shell injects into the page at document
// start. A page opened in an ordinary browser has none of them: every call then rejects
// with a `NotInShellError` instead of failing on a missing global.

/** Message of the error every call rejects with when the page is not inside the shell. */
export const NOT_IN_SHELL_MESSAGE = 'This page is not running inside the tenquill shell: the desktop bridge is unavailable'

/**
 * The kinds of failure a call can end in, as `ShellError.code`:
 * - `NOT_ALLOWED`: the page is not granted the command ("Command {} not allowed by ACL");
 * - `COMMAND_NOT_FOUND`: no such command here ("Command {} not found"), also for granted
 *   commands this platform does not have;
 * - `INVALID_ARGS`: an argument is missing, of the wrong type or refused by the command
 *   ("invalid args `{}` for command `{}`: {}", "command {} missing required key {}", or
 *   "command {} expected a value for key {} but the IPC call used a bytes payload");
 * - `COMMAND_FAILED`: the command ran and failed with its own text ("window not found",
 *   "Not allowed to open url ...");
 * - `NOT_IN_SHELL`: the page runs in an ordinary browser.
 */
export const ShellErrorCode = {
  NOT_ALLOWED: 'NOT_ALLOWED',
  COMMAND_NOT_FOUND: 'COMMAND_NOT_FOUND',
  INVALID_ARGS: 'INVALID_ARGS',
  COMMAND_FAILED: 'COMMAND_FAILED',
  NOT_IN_SHELL: 'NOT_IN_SHELL',
} as const

export type ShellErrorCode = (typeof ShellErrorCode)[keyof typeof ShellErrorCode]

/**
 * What every call of this package rejects with. `message` is the shell's text exactly as
 * the shell sent it, `code` its kind, `value` what the shell rejected with (the text
 * itself, or the rare command error that is not a text), and `command` the command the
 * text names, for the refusals and argument errors that name one.
 */
export class ShellError extends Error {
  readonly code: ShellErrorCode
  readonly value: unknown
  readonly command: string | undefined

  constructor(code: ShellErrorCode, message: string, value: unknown = message, command?: string) {
    super(message)
    this.name = 'ShellError'
    this.code = code
    this.value = value
    this.command = command
  }
}

/** The page is not granted the command. */
export class NotAllowedError extends ShellError {
  declare readonly code: typeof ShellErrorCode.NOT_ALLOWED
  constructor(message: string, command?: string) {
    super(ShellErrorCode.NOT_ALLOWED, message, message, command)
    this.name = 'NotAllowedError'
  }
}

/** The shell has no such command (or not on this platform). */
export class CommandNotFoundError extends ShellError {
  declare readonly code: typeof ShellErrorCode.COMMAND_NOT_FOUND
  constructor(message: string, command?: string) {
    super(ShellErrorCode.COMMAND_NOT_FOUND, message, message, command)
    this.name = 'CommandNotFoundError'
  }
}

/** An argument is missing, has the wrong type or was refused; `argument` is its key. */
export class InvalidArgsError extends ShellError {
  declare readonly code: typeof ShellErrorCode.INVALID_ARGS
  readonly argument: string | undefined
  constructor(message: string, command?: string, argument?: string) {
    super(ShellErrorCode.INVALID_ARGS, message, message, command)
    this.name = 'InvalidArgsError'
    this.argument = argument
  }
}

/** The command ran and failed with its own error. */
export class CommandFailedError extends ShellError {
  declare readonly code: typeof ShellErrorCode.COMMAND_FAILED
  constructor(message: string, value: unknown = message) {
    super(ShellErrorCode.COMMAND_FAILED, message, value)
    this.name = 'CommandFailedError'
  }
}

/** The error every call rejects with (or a synchronous helper throws) outside the shell. */
export class NotInShellError extends ShellError {
  declare readonly code: typeof ShellErrorCode.NOT_IN_SHELL
  constructor() {
    super(ShellErrorCode.NOT_IN_SHELL, NOT_IN_SHELL_MESSAGE)
    this.name = 'NotInShellError'
  }
}

// The refusal and argument-error texts the shell sends, which say the kind of a failure;
// every other text is a command's own. They are anchored at both ends: a command's own
// text that merely mentions a command is not taken for a refusal.
const refusalShapes: Array<[RegExp, (text: string, match: RegExpExecArray) => ShellError]> = [
  [/^Command (.*) not allowed by ACL$/s, (text, m) => new NotAllowedError(text, m[1])],
  [/^Command (.*) not found$/s, (text, m) => new CommandNotFoundError(text, m[1])],
  [/^invalid args `([^`]*)` for command `([^`]*)`: /s, (text, m) => new InvalidArgsError(text, m[2], m[1])],
  [/^command (\S+) missing required key (\S+)$/, (text, m) => new InvalidArgsError(text, m[1], m[2])],
  [
    /^command (\S+) expected a value for key (\S+) but the IPC call used a bytes payload$/,
    (text, m) => new InvalidArgsError(text, m[1], m[2]),
  ],
]

/**
 * The `ShellError` for what a call was rejected with: its kind read from the shell's
 * text. An `Error` that is not the shell's (a failure inside the page) stays as it is.
 */
export function toShellError(failure: unknown): Error {
  if (failure instanceof Error) return failure
  if (typeof failure !== 'string') return new CommandFailedError(describeValue(failure), failure)
  for (const [shape, make] of refusalShapes) {
    const match = shape.exec(failure)
    if (match) return make(failure, match)
  }
  return new CommandFailedError(failure)
}

function describeValue(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value)
  } catch {
    return String(value)
  }
}

/**
 * Options of a single call; `headers` travel as request headers to the command. A plain
 * record only: on the shell's fallback transport the options travel as JSON, where a
 * `Headers` object would arrive empty.
 */
export interface InvokeOptions {
  headers?: Record<string, string>
}

/**
 * Arguments of a command: normally an object keyed by argument name (camel case, as in
 * `eventId`); an `ArrayBuffer`, a typed array or an array of byte values travels as raw bytes.
 */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView | number[]

// The shapes of the injected globals this package relies on. They are kept private: the
// package does not augment the consumer's `Window` type.
interface ShellInternals {
  invoke(cmd: string, payload?: unknown, options?: InvokeOptions): Promise<unknown>
  transformCallback(callback?: (data: any) => void, once?: boolean): number
  unregisterCallback(id: number): void
  runCallback(id: number, data: unknown): void
  convertFileSrc(path: string, protocol?: string): string
  metadata?: { currentWindow: { label: string }; currentWebview: { label: string } }
  plugins?: { path?: { sep: string; delimiter: string } }
}

interface EventPluginInternals {
  unregisterListener(event: string, eventId: number): void
}

interface ShellGlobals {
  isTenquill?: unknown
  __TENQUILL_INTERNALS__?: ShellInternals
  __TENQUILL_EVENT_PLUGIN_INTERNALS__?: EventPluginInternals
}

function globals(): ShellGlobals {
  return globalThis as unknown as ShellGlobals
}

/** True when the page runs inside the tenquill shell and its bridge is in place. */
export function isTenquill(): boolean {
  const shell = globals()
  return shell.isTenquill === true && typeof shell.__TENQUILL_INTERNALS__?.invoke === 'function'
}

/** @internal The bridge internals, or a `NotInShellError` thrown. */
export function shellInternals(): ShellInternals {
  const shell = globals()
  if (!isTenquill()) throw new NotInShellError()
  return shell.__TENQUILL_INTERNALS__ as ShellInternals
}

/** @internal The event service's page-side helper, when the shell injected it. */
export function eventPluginInternals(): EventPluginInternals | undefined {
  return globals().__TENQUILL_EVENT_PLUGIN_INTERNALS__
}

/**
 * @internal Runs `body` with the internals; outside the shell the result rejects instead.
 * Every call of the package goes through here: what the shell rejects with becomes a
 * `ShellError`.
 */
export async function withShell<T>(body: (internals: ShellInternals) => Promise<T> | T): Promise<T> {
  try {
    return await body(shellInternals())
  } catch (failure) {
    throw toShellError(failure)
  }
}

/**
 * Calls a native command, for example `invoke('plugin:app|version')`.
 *
 * The promise settles with the command's result. A refusal or failure rejects with a
 * `ShellError` whose message is the shell's text and whose `code` says its kind
 * (`NotAllowedError`, `CommandNotFoundError`, `InvalidArgsError`, `CommandFailedError`).
 */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  return withShell((internals) => internals.invoke(cmd, args, options) as Promise<T>)
}

/**
 * Registers a page-side handler and returns its callback identifier, which native code
 * uses to reach it. With `once` the handler forgets itself before its first call.
 * Throws `NotInShellError` outside the shell.
 */
export function transformCallback<T = unknown>(callback?: (response: T) => void, once = false): number {
  return shellInternals().transformCallback(callback, once)
}

/** Forgets a handler registered with `transformCallback`. */
export function unregisterCallback(id: number): void {
  shellInternals().unregisterCallback(id)
}

/** The address under which the shell serves a local file to the page (protocol "asset" by default). */
export function convertFileSrc(filePath: string, protocol = 'asset'): string {
  return shellInternals().convertFileSrc(filePath, protocol)
}

/** The text of a rejection: the message of an `Error` (the shell's text for a `ShellError`), or a string as it came. */
export function errorMessage(failure: unknown): string {
  if (typeof failure === 'string') return failure
  if (failure instanceof Error) return failure.message
  return describeValue(failure)
}

/** The prefix of a channel argument; the callback identifier follows it in decimal. */
export const CHANNEL_PREFIX = '__CHANNEL__:'

/** The property under which an object supplies its own bridge serialisation. */
export const TO_IPC_KEY = '__TENQUILL_TO_IPC_KEY__'

type ChannelFrame<T> = { message: T; index: number } | { end: true; index: number }

/**
 * A stream of messages from a native command back to the page. Pass the channel itself as
 * a command argument: it serialises to "__CHANNEL__:" followed by its callback identifier.
 *
 * Messages carry their sending index; large ones are fetched by the page and may arrive
 * after later small ones, so the channel holds early arrivals back and delivers messages
 * to `onmessage` strictly in index order. The end marker carries the number of messages
 * sent: once every message before it has been delivered, `onend` runs once and the
 * channel closes (its handler is forgotten; anything arriving later is ignored).
 */
export class Channel<T = unknown> {
  /** The callback identifier native code sends to. */
  readonly id: number
  /** Called with each message, in sending order. */
  onmessage: (message: T) => void
  /** Called once when the channel has ended and every message was delivered. */
  onend: () => void = () => {}

  #nextIndex = 0
  #held = new Map<number, T>()
  #endIndex: number | undefined
  #closed = false

  constructor(onmessage?: (message: T) => void) {
    this.onmessage = onmessage ?? (() => {})
    this.id = transformCallback<ChannelFrame<T>>((frame) => this.#receive(frame))
  }

  /** True once the channel ended or was closed; no message is delivered after that. */
  get closed(): boolean {
    return this.#closed
  }

  /** Stops listening: the page handler is forgotten and later messages are dropped. */
  close(): void {
    if (this.#closed) return
    this.#closed = true
    this.#held.clear()
    const shell = globals().__TENQUILL_INTERNALS__
    if (shell) shell.unregisterCallback(this.id)
  }

  #receive(frame: ChannelFrame<T>): void {
    if (this.#closed || frame === null || typeof frame !== 'object' || !Number.isInteger(frame.index)) return
    if ('end' in frame && frame.end === true) {
      if (this.#endIndex === undefined) this.#endIndex = frame.index
    } else if ('message' in frame) {
      // A duplicate of something already delivered or held, or a message past the end, is dropped.
      if (frame.index < this.#nextIndex || this.#held.has(frame.index)) return
      if (this.#endIndex !== undefined && frame.index >= this.#endIndex) return
      this.#held.set(frame.index, frame.message)
    } else {
      return
    }
    this.#drain()
  }

  #drain(): void {
    while (!this.#closed && this.#held.has(this.#nextIndex)) {
      const message = this.#held.get(this.#nextIndex) as T
      this.#held.delete(this.#nextIndex)
      this.#nextIndex += 1
      callSafely(() => this.onmessage(message))
    }
    if (!this.#closed && this.#endIndex !== undefined && this.#nextIndex >= this.#endIndex) {
      this.close()
      callSafely(() => this.onend())
    }
  }

  /** The channel's argument form. */
  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`
  }

  [TO_IPC_KEY](): string {
    return this.toJSON()
  }
}

/**
 * A native object the page created (an image, a menu or menu item, a tray icon), named by
 * its resource identifier. `close` drops it from the shell's resource table; the handle
 * is of no use afterwards.
 */
export class Resource {
  readonly #rid: number

  constructor(rid: number) {
    this.#rid = rid
  }

  get rid(): number {
    return this.#rid
  }

  close(): Promise<void> {
    return invoke<null>('plugin:resources|close', { rid: this.#rid }).then(() => undefined)
  }
}

/** @internal The bytes of a reply: an `ArrayBuffer` on the scheme transport, numbers on the message channel. */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value
  if (value instanceof ArrayBuffer) return new Uint8Array(value)
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
  if (Array.isArray(value)) return Uint8Array.from(value as number[])
  throw new TypeError('expected bytes from the shell, got ' + typeof value)
}

/**
 * @internal Runs a page handler so that its exception cannot break the shell's delivery
 * statement (which would drop the deliveries after it); the exception is still reported.
 */
export function callSafely(body: () => void): void {
  try {
    body()
  } catch (failure) {
    const report = (globalThis as { reportError?: (error: unknown) => void }).reportError
    if (typeof report === 'function') report(failure)
    else console.error(failure)
  }
}
