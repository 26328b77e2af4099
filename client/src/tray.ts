// Tray (menu-bar) icons created by the page, with their menu and their pointer events.

import { Channel, Resource, invoke } from './core.js'
import { imageArgument, type Image } from './image.js'
import { menuArgument, type Menu, type Submenu } from './menu.js'
import type { PhysicalPosition, PhysicalSize } from './window.js'

export type MouseButton = 'Left' | 'Right' | 'Middle'
export type MouseButtonState = 'Up' | 'Down'

/**
 * A pointer event on a tray icon, as the shell sends it. `type` tells which:
 * "Click", "DoubleClick", "Enter", "Move" or "Leave"; clicks carry the button.
 */
export interface TrayIconEvent {
  type: 'Click' | 'DoubleClick' | 'Enter' | 'Move' | 'Leave'
  id: string
  position: PhysicalPosition
  rect: { position: PhysicalPosition; size: PhysicalSize }
  button?: MouseButton
  buttonState?: MouseButtonState
}

export interface TrayIconOptions {
  /** The icon's identifier; the shell makes one when absent. */
  id?: string
  icon?: Image
  menu?: Menu | Submenu
  tooltip?: string
  /** Text shown beside the icon in the menu bar. */
  title?: string
  /** macOS: draw the icon as a template image that follows the menu bar's appearance. */
  iconAsTemplate?: boolean
  /** Whether a left click opens the menu (true unless set). */
  showMenuOnLeftClick?: boolean
  /** Where the platform may write the icon's image file, when it needs one. */
  tempDirPath?: string
  /** Called with each pointer event on the icon. */
  action?: (event: TrayIconEvent) => void
}

// Argument shaping of the tray commands, in one place.
function wireOptions(options: Omit<TrayIconOptions, 'action'>): Record<string, unknown> {
  const wire: Record<string, unknown> = {}
  for (const [key, value] of Object.entries(options)) {
    if (value === undefined) continue
    if (key === 'icon') wire.icon = imageArgument(value as Image)
    else if (key === 'menu') wire.menu = menuArgument(value as Menu | Submenu)
    else wire[key] = value
  }
  return wire
}

const commands = {
  new: (options: Omit<TrayIconOptions, 'action'>, handler: Channel<TrayIconEvent>) =>
    ['plugin:tray|new', { options: wireOptions(options), handler }] as const,
  getById: (id: string) => ['plugin:tray|get_by_id', { id }] as const,
  removeById: (id: string) => ['plugin:tray|remove_by_id', { id }] as const,
  setIcon: (rid: number, icon: Image | null) => ['plugin:tray|set_icon', { rid, icon: imageArgument(icon) }] as const,
  setMenu: (rid: number, menu: Menu | Submenu | null) => ['plugin:tray|set_menu', { rid, menu: menuArgument(menu) }] as const,
  setTooltip: (rid: number, tooltip: string | null) => ['plugin:tray|set_tooltip', { rid, tooltip }] as const,
  setTitle: (rid: number, title: string | null) => ['plugin:tray|set_title', { rid, title }] as const,
  setVisible: (rid: number, visible: boolean) => ['plugin:tray|set_visible', { rid, visible }] as const,
  setTempDirPath: (rid: number, path: string | null) => ['plugin:tray|set_temp_dir_path', { rid, path }] as const,
  setIconAsTemplate: (rid: number, asTemplate: boolean) =>
    ['plugin:tray|set_icon_as_template', { rid, asTemplate }] as const,
  setIconWithAsTemplate: (rid: number, icon: Image | null, asTemplate: boolean) =>
    ['plugin:tray|set_icon_with_as_template', { rid, icon: imageArgument(icon), asTemplate }] as const,
  setShowMenuOnLeftClick: (rid: number, onLeft: boolean) =>
    ['plugin:tray|set_show_menu_on_left_click', { rid, onLeft }] as const,
}

/** A tray icon in the shell's resource table. */
export class TrayIcon extends Resource {
  readonly #channel: Channel<TrayIconEvent> | undefined

  constructor(
    rid: number,
    readonly id: string,
    channel?: Channel<TrayIconEvent>,
  ) {
    super(rid)
    this.#channel = channel
  }

  /** Creates a tray icon; it stays until closed or removed. */
  static async new(options: TrayIconOptions = {}): Promise<TrayIcon> {
    const { action, ...rest } = options
    const channel = new Channel<TrayIconEvent>((event) => action?.(event))
    const [cmd, args] = commands.new(rest, channel)
    try {
      const [rid, id] = await invoke<[number, string]>(cmd, args)
      return new TrayIcon(rid, id, channel)
    } catch (failure) {
      channel.close()
      throw failure
    }
  }

  /** The tray icon with this id, or null. Pointer events of a found icon reach its creator only. */
  static async getById(id: string): Promise<TrayIcon | null> {
    const [cmd, args] = commands.getById(id)
    const rid = await invoke<number | null>(cmd, args)
    return rid === null ? null : new TrayIcon(rid, id)
  }

  /** Removes the tray icon with this id, whoever created it; an id that names no icon is no error. */
  static async removeById(id: string): Promise<void> {
    const [cmd, args] = commands.removeById(id)
    await invoke<null>(cmd, args)
  }

  override async close(): Promise<void> {
    this.#channel?.close()
    await super.close()
  }

  async setIcon(icon: Image | null): Promise<void> {
    const [cmd, args] = commands.setIcon(this.rid, icon)
    await invoke(cmd, args)
  }
  async setMenu(menu: Menu | Submenu | null): Promise<void> {
    const [cmd, args] = commands.setMenu(this.rid, menu)
    await invoke(cmd, args)
  }
  async setTooltip(tooltip: string | null): Promise<void> {
    const [cmd, args] = commands.setTooltip(this.rid, tooltip)
    await invoke(cmd, args)
  }
  async setTitle(title: string | null): Promise<void> {
    const [cmd, args] = commands.setTitle(this.rid, title)
    await invoke(cmd, args)
  }
  async setVisible(visible: boolean): Promise<void> {
    const [cmd, args] = commands.setVisible(this.rid, visible)
    await invoke(cmd, args)
  }
  async setTempDirPath(path: string | null): Promise<void> {
    const [cmd, args] = commands.setTempDirPath(this.rid, path)
    await invoke(cmd, args)
  }
  async setIconAsTemplate(asTemplate: boolean): Promise<void> {
    const [cmd, args] = commands.setIconAsTemplate(this.rid, asTemplate)
    await invoke(cmd, args)
  }
  /** Sets the icon and its template flag in one step, so it never shows in the wrong form. */
  async setIconWithAsTemplate(icon: Image | null, asTemplate: boolean): Promise<void> {
    const [cmd, args] = commands.setIconWithAsTemplate(this.rid, icon, asTemplate)
    await invoke(cmd, args)
  }
  async setShowMenuOnLeftClick(onLeft: boolean): Promise<void> {
    const [cmd, args] = commands.setShowMenuOnLeftClick(this.rid, onLeft)
    await invoke(cmd, args)
  }
}
