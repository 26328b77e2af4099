// The page's web view: its position and size inside the window, the list of web views,
// and listening to events emitted to it.

import { invoke, withShell } from './core.js'
import {
  listen as listenEvent,
  once as onceEvent,
  type EventHandler,
  type EventName,
  type ListenOptions,
  type UnlistenFn,
} from './event.js'
import {
  Window,
  pageMetadata,
  toPhysicalPosition,
  toPhysicalSize,
  type PhysicalPosition,
  type PhysicalSize,
} from './window.js'

/** A web view reference as the shell reports it. */
interface WebviewJson {
  window_label: string
  label: string
}

/**
 * A web view of the shell. The handle from `getCurrentWebview` sends no label, so the
 * shell answers for the caller's own web view; a labelled handle names that web view and
 * the shell rejects with "webview not found" when none has it.
 */
export class Webview {
  readonly #label: string | undefined
  readonly #windowLabel: string | undefined

  constructor(label?: string, windowLabel?: string) {
    this.#label = label === '' ? undefined : label
    this.#windowLabel = windowLabel === '' ? undefined : windowLabel
  }

  /** The web view's label ("main" for the shell's web view). Throws `NotInShellError` outside the shell. */
  get label(): string {
    return this.#label ?? pageMetadata().currentWebview.label
  }

  /** The window holding this web view. */
  get window(): Window {
    if (this.#windowLabel !== undefined) return new Window(this.#windowLabel)
    return this.#label === undefined ? new Window() : new Window(this.label)
  }

  #args(): Record<string, unknown> {
    return this.#label === undefined ? {} : { label: this.#label }
  }

  /** The web view's position inside its window, in physical pixels. */
  async position(): Promise<PhysicalPosition> {
    return toPhysicalPosition(await invoke('plugin:webview|webview_position', this.#args()))
  }

  /** The web view's size, in physical pixels. */
  async size(): Promise<PhysicalSize> {
    return toPhysicalSize(await invoke('plugin:webview|webview_size', this.#args()))
  }

  /** Opens or closes the web inspector: developer builds only; a release build rejects with its "not found" refusal. */
  async toggleDevtools(): Promise<void> {
    await invoke('plugin:webview|internal_toggle_devtools')
  }

  /** Listens to an event emitted to this web view (or to any target); typed as `event.listen`. */
  listen<T = never, K extends EventName = EventName>(
    event: K,
    handler: EventHandler<K, T>,
    options?: Pick<ListenOptions, 'signal'>,
  ): Promise<UnlistenFn> {
    return withShell(() =>
      listenEvent<T, K>(event, handler, { signal: options?.signal, target: { kind: 'Webview', label: this.label } }),
    )
  }

  /** Like `listen`, for the next event only. */
  once<T = never, K extends EventName = EventName>(
    event: K,
    handler: EventHandler<K, T>,
    options?: Pick<ListenOptions, 'signal'>,
  ): Promise<UnlistenFn> {
    return withShell(() =>
      onceEvent<T, K>(event, handler, { signal: options?.signal, target: { kind: 'Webview', label: this.label } }),
    )
  }
}

/** The web view this page lives in. Never throws: outside the shell its calls reject. */
export function getCurrentWebview(): Webview {
  return new Webview()
}

/** Every web view of the shell. */
export async function getAllWebviews(): Promise<Webview[]> {
  const webviews = await invoke<WebviewJson[]>('plugin:webview|get_all_webviews')
  return webviews.map((webview) => new Webview(webview.label, webview.window_label))
}
