// The page's window: every getter the shell grants, its lifecycle events, and the size,
// position and monitor values the window host reports.

import { invoke, shellInternals, withShell } from './core.js'
import {
  TenquillEvent,
  listen as listenEvent,
  once as onceEvent,
  type EventHandler,
  type EventName,
  type ListenOptions,
  type ShellEventTarget,
  type UnlistenFn,
} from './event.js'

/** A size in logical (scale-independent) pixels. */
export class LogicalSize {
  readonly type = 'Logical'
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}

  toPhysical(scaleFactor: number): PhysicalSize {
    return new PhysicalSize(Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor))
  }
}

/** A size in physical pixels, as the window host reports it. */
export class PhysicalSize {
  readonly type = 'Physical'
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}

  toLogical(scaleFactor: number): LogicalSize {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor)
  }
}

/** A position in logical pixels. */
export class LogicalPosition {
  readonly type = 'Logical'
  constructor(
    readonly x: number,
    readonly y: number,
  ) {}

  toPhysical(scaleFactor: number): PhysicalPosition {
    return new PhysicalPosition(Math.round(this.x * scaleFactor), Math.round(this.y * scaleFactor))
  }
}

/** A position in physical pixels (the cursor position may be fractional). */
export class PhysicalPosition {
  readonly type = 'Physical'
  constructor(
    readonly x: number,
    readonly y: number,
  ) {}

  toLogical(scaleFactor: number): LogicalPosition {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor)
  }
}

export type Position = LogicalPosition | PhysicalPosition
export type Size = LogicalSize | PhysicalSize

/** A display as the window host describes it. */
export interface Monitor {
  name: string | null
  size: PhysicalSize
  position: PhysicalPosition
  workArea: { position: PhysicalPosition; size: PhysicalSize }
  scaleFactor: number
}

export type Theme = 'light' | 'dark'

/** Payload of `window://scale-changed`. */
export interface ScaleFactorChanged {
  scaleFactor: number
  size: PhysicalSize
}

/** A file drag over the window: `paths` for enter and drop, none for over, null payload for leave. */
export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: PhysicalPosition }
  | { type: 'over'; position: PhysicalPosition }
  | { type: 'drop'; paths: string[]; position: PhysicalPosition }
  | { type: 'leave' }

// Shaping of replies into the value types above, in one place.
interface SizeJson {
  width: number
  height: number
}
interface PositionJson {
  x: number
  y: number
}
interface MonitorJson {
  name: string | null
  size: SizeJson
  position: PositionJson
  workArea: { position: PositionJson; size: SizeJson }
  scaleFactor: number
}

/** @internal */
export function toPhysicalSize(value: SizeJson): PhysicalSize {
  return new PhysicalSize(value.width, value.height)
}

/** @internal */
export function toPhysicalPosition(value: PositionJson): PhysicalPosition {
  return new PhysicalPosition(value.x, value.y)
}

function toMonitor(value: MonitorJson | null): Monitor | null {
  if (value === null || value === undefined) return null
  return {
    name: value.name ?? null,
    size: toPhysicalSize(value.size),
    position: toPhysicalPosition(value.position),
    workArea: { position: toPhysicalPosition(value.workArea.position), size: toPhysicalSize(value.workArea.size) },
    scaleFactor: value.scaleFactor,
  }
}

/** @internal A position argument in its wire form: `{ Logical: { x, y } }` or `{ Physical: { x, y } }`. */
export function positionArgument(position: Position): Record<string, PositionJson> {
  return { [position.type]: { x: position.x, y: position.y } }
}

/** @internal The label of the window this page lives in. */
export function currentWindowLabel(): string {
  return pageMetadata().currentWindow.label
}

/** @internal The labels the shell fixed for this page's window and web view. */
export function pageMetadata(): { currentWindow: { label: string }; currentWebview: { label: string } } {
  const metadata = shellInternals().metadata
  if (!metadata) throw new Error(MISSING_METADATA_MESSAGE)
  return metadata
}

const MISSING_METADATA_MESSAGE = "The shell did not publish this page's window and web view labels"


/**
 * A window of the shell. The handle from `getCurrentWindow` sends no label, so the shell
 * answers for the caller's own window; a handle with a label names that window, and the
 * shell rejects with "window not found" when none has it.
 */
export class Window {
  readonly #label: string | undefined

  /** A handle of the window with this label; without one, the page's own window. */
  constructor(label?: string) {
    this.#label = label === '' ? undefined : label
  }

  /** The window's label ("main" for the shell's window). Throws `NotInShellError` outside the shell. */
  get label(): string {
    return this.#label ?? currentWindowLabel()
  }

  #get<T>(getter: string, extra: Record<string, unknown> = {}): Promise<T> {
    const args = this.#label === undefined ? extra : { label: this.#label, ...extra }
    return invoke<T>(`plugin:window|${getter}`, args)
  }

  isAlwaysOnTop(): Promise<boolean> {
    return this.#get('is_always_on_top')
  }
  isClosable(): Promise<boolean> {
    return this.#get('is_closable')
  }
  isDecorated(): Promise<boolean> {
    return this.#get('is_decorated')
  }
  isEnabled(): Promise<boolean> {
    return this.#get('is_enabled')
  }
  isFocused(): Promise<boolean> {
    return this.#get('is_focused')
  }
  isFullscreen(): Promise<boolean> {
    return this.#get('is_fullscreen')
  }
  isMaximizable(): Promise<boolean> {
    return this.#get('is_maximizable')
  }
  isMaximized(): Promise<boolean> {
    return this.#get('is_maximized')
  }
  isMinimizable(): Promise<boolean> {
    return this.#get('is_minimizable')
  }
  isMinimized(): Promise<boolean> {
    return this.#get('is_minimized')
  }
  isResizable(): Promise<boolean> {
    return this.#get('is_resizable')
  }
  isVisible(): Promise<boolean> {
    return this.#get('is_visible')
  }

  async innerSize(): Promise<PhysicalSize> {
    return toPhysicalSize(await this.#get<SizeJson>('inner_size'))
  }
  async outerSize(): Promise<PhysicalSize> {
    return toPhysicalSize(await this.#get<SizeJson>('outer_size'))
  }
  async innerPosition(): Promise<PhysicalPosition> {
    return toPhysicalPosition(await this.#get<PositionJson>('inner_position'))
  }
  async outerPosition(): Promise<PhysicalPosition> {
    return toPhysicalPosition(await this.#get<PositionJson>('outer_position'))
  }
  /** The pointer's position on the screen, in physical pixels (may be fractional). */
  async cursorPosition(): Promise<PhysicalPosition> {
    return toPhysicalPosition(await this.#get<PositionJson>('cursor_position'))
  }
  scaleFactor(): Promise<number> {
    return this.#get('scale_factor')
  }
  title(): Promise<string> {
    return this.#get('title')
  }
  theme(): Promise<Theme> {
    return this.#get('theme')
  }

  /** The monitor the window is on, or null when it is on none. */
  async currentMonitor(): Promise<Monitor | null> {
    return toMonitor(await this.#get<MonitorJson | null>('current_monitor'))
  }
  async primaryMonitor(): Promise<Monitor | null> {
    return toMonitor(await this.#get<MonitorJson | null>('primary_monitor'))
  }
  async availableMonitors(): Promise<Monitor[]> {
    const monitors = await this.#get<MonitorJson[]>('available_monitors')
    return monitors.map((monitor) => toMonitor(monitor) as Monitor)
  }
  /** The monitor holding the point (physical pixels), or null. */
  async monitorFromPoint(x: number, y: number): Promise<Monitor | null> {
    return toMonitor(await this.#get<MonitorJson | null>('monitor_from_point', { x, y }))
  }

  /** Maximizes the window, or restores it when maximized; a window that cannot be resized stays as it is. */
  async toggleMaximize(): Promise<void> {
    await this.#get('internal_toggle_maximize')
  }

  /** Not available on this platform: the shell rejects with its "not found" refusal. */
  activityName(): Promise<string> {
    return this.#get('activity_name')
  }
  /** Not available on this platform: the shell rejects with its "not found" refusal. */
  sceneIdentifier(): Promise<string> {
    return this.#get('scene_identifier')
  }

  /** The target selecting this window's listeners. */
  #target(): ShellEventTarget {
    return { kind: 'Window', label: this.label }
  }

  /** Listens to an event emitted to this window (or to any target); typed as `event.listen`. */
  listen<T = never, K extends EventName = EventName>(
    event: K,
    handler: EventHandler<K, T>,
    options?: Pick<ListenOptions, 'signal'>,
  ): Promise<UnlistenFn> {
    return withShell(() => listenEvent<T, K>(event, handler, { signal: options?.signal, target: this.#target() }))
  }

  /** Like `listen`, for the next event only. */
  once<T = never, K extends EventName = EventName>(
    event: K,
    handler: EventHandler<K, T>,
    options?: Pick<ListenOptions, 'signal'>,
  ): Promise<UnlistenFn> {
    return withShell(() => onceEvent<T, K>(event, handler, { signal: options?.signal, target: this.#target() }))
  }

  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return this.listen(TenquillEvent.WINDOW_RESIZED, (event) => handler(toPhysicalSize(event.payload)))
  }

  onMoved(handler: (position: PhysicalPosition) => void): Promise<UnlistenFn> {
    return this.listen(TenquillEvent.WINDOW_MOVED, (event) =>
      handler(toPhysicalPosition(event.payload)),
    )
  }

  /**
   * Called when the user or the system asks to close the window. While such a listener
   * exists the window host leaves the decision to the page (the shell itself hides its
   * main window on close).
   */
  onCloseRequested(handler: () => void): Promise<UnlistenFn> {
    return this.listen(TenquillEvent.WINDOW_CLOSE_REQUESTED, () => handler())
  }

  /** Called with true when the window gains focus and false when it loses it. */
  async onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
    const stopFocus = await this.listen(TenquillEvent.WINDOW_FOCUS, () => handler(true))
    try {
      const stopBlur = await this.listen(TenquillEvent.WINDOW_BLUR, () => handler(false))
      return bothStopped(stopFocus, stopBlur)
    } catch (failure) {
      await stopFocus().catch(() => {})
      throw failure
    }
  }

  onScaleChanged(handler: (change: ScaleFactorChanged) => void): Promise<UnlistenFn> {
    return this.listen(TenquillEvent.WINDOW_SCALE_FACTOR_CHANGED, (event) =>
      handler({ scaleFactor: event.payload.scaleFactor, size: toPhysicalSize(event.payload.size) }),
    )
  }

  onThemeChanged(handler: (theme: Theme) => void): Promise<UnlistenFn> {
    return this.listen(TenquillEvent.WINDOW_THEME_CHANGED, (event) => handler(event.payload))
  }

  /** Files dragged over, dropped on, or leaving the window. */
  async onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
    type Drag = { paths?: string[]; position?: PositionJson } | null
    const stops: UnlistenFn[] = []
    const listeners: Array<[string, (payload: Drag) => DragDropEvent]> = [
      [TenquillEvent.DRAG_ENTER, (p) => ({ type: 'enter', paths: p?.paths ?? [], position: toPhysicalPosition(p!.position!) })],
      [TenquillEvent.DRAG_OVER, (p) => ({ type: 'over', position: toPhysicalPosition(p!.position!) })],
      [TenquillEvent.DRAG_DROP, (p) => ({ type: 'drop', paths: p?.paths ?? [], position: toPhysicalPosition(p!.position!) })],
      [TenquillEvent.DRAG_LEAVE, () => ({ type: 'leave' })],
    ]
    try {
      for (const [name, shape] of listeners) {
        stops.push(await this.listen<Drag>(name, (event) => handler(shape(event.payload))))
      }
    } catch (failure) {
      await Promise.all(stops.map((stop) => stop().catch(() => {})))
      throw failure
    }
    return bothStopped(...stops)
  }
}

function bothStopped(...stops: UnlistenFn[]): UnlistenFn {
  let done: Promise<void> | undefined
  return () => (done ??= Promise.all(stops.map((stop) => stop())).then(() => undefined))
}

/** The window this page lives in. Never throws: outside the shell its calls reject. */
export function getCurrentWindow(): Window {
  return new Window()
}

/** Every window of the shell. */
export async function getAllWindows(): Promise<Window[]> {
  const labels = await invoke<string[]>('plugin:window|get_all_windows')
  return labels.map((label) => new Window(label))
}
