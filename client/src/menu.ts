// Native menus created by the page: menus, submenus and their items, context-menu popups,
// and the macOS application, window and help menus. Each object lives in the shell's
// resource table until closed; item activations come back on a channel per item.

import { Channel, Resource, invoke } from './core.js'
import { imageArgument, type Image } from './image.js'
import { positionArgument, type Position, type Window } from './window.js'

/** The kinds the shell distinguishes; every menu command names the object by rid and kind. */
export type MenuKind = 'Menu' | 'MenuItem' | 'Predefined' | 'Submenu' | 'Check' | 'Icon'
export type ItemKind = Exclude<MenuKind, 'Menu'>

/** Facts shown by the predefined About item. */
export interface AboutMetadata {
  name?: string
  version?: string
  shortVersion?: string
  authors?: string[]
  comments?: string
  copyright?: string
  license?: string
  website?: string
  websiteLabel?: string
  credits?: string
  icon?: Image
}

/** The items the system implements itself. */
export type PredefinedItem =
  | 'Separator'
  | 'Copy'
  | 'Cut'
  | 'Paste'
  | 'SelectAll'
  | 'Undo'
  | 'Redo'
  | 'Minimize'
  | 'Maximize'
  | 'Fullscreen'
  | 'Hide'
  | 'HideOthers'
  | 'CloseWindow'
  | 'Quit'
  | 'Services'
  | { About: AboutMetadata | null }

export interface MenuItemOptions {
  /** The item's identifier, reported on activation; the shell makes one when absent. */
  id?: string
  text: string
  enabled?: boolean
  /** Shortcut shown next to the item, e.g. "CmdOrCtrl+O". */
  accelerator?: string
  /** Called with the item's id when the user activates it. */
  action?: (id: string) => void
}

export interface CheckMenuItemOptions extends MenuItemOptions {
  checked?: boolean
}

export interface IconMenuItemOptions extends MenuItemOptions {
  icon?: Image | null
}

export interface PredefinedMenuItemOptions {
  item: PredefinedItem
  text?: string
}

export interface SubmenuOptions {
  id?: string
  text: string
  enabled?: boolean
  items?: MenuItemLike[]
}

export interface MenuOptions {
  id?: string
  items?: MenuItemLike[]
}

export type MenuItemLike = MenuItem | CheckMenuItem | IconMenuItem | PredefinedMenuItem | Submenu

// ---------------------------------------------------------------------------------------
// Argument and result shaping of the menu commands, in one place.

/** An object reference as the shell takes it: [rid, kind]. */
type ItemRef = [number, MenuKind]
/** An item as the shell reports it: [rid, id, kind]. */
type ItemJson = [number, string, MenuKind]

const ref = (item: MenuObject): ItemRef => [item.rid, item.kind]

function wireOptions(options: Record<string, unknown>): Record<string, unknown> {
  const wire: Record<string, unknown> = {}
  for (const [key, value] of Object.entries(options)) {
    if (value === undefined || key === 'action') continue
    if (key === 'items') wire.items = (value as MenuItemLike[]).map(ref)
    else if (key === 'icon') wire.icon = imageArgument(value as Image | null)
    else if (key === 'item') wire.item = predefinedArgument(value as PredefinedItem)
    else wire[key] = value
  }
  return wire
}

function predefinedArgument(item: PredefinedItem): unknown {
  if (typeof item === 'string') return item
  const about = item.About
  if (!about) return { About: null }
  const { icon, ...rest } = about
  return { About: icon ? { ...rest, icon: icon.rid } : rest }
}

const commands = {
  new: (kind: MenuKind, options: Record<string, unknown>, handler: Channel<string> | undefined) =>
    ['plugin:menu|new', handler ? { kind, options: wireOptions(options), handler } : { kind, options: wireOptions(options) }] as const,
  createDefault: () => ['plugin:menu|create_default', {}] as const,
  append: (menu: MenuObject, items: MenuItemLike[]) => ['plugin:menu|append', { ...target(menu), items: items.map(ref) }] as const,
  prepend: (menu: MenuObject, items: MenuItemLike[]) => ['plugin:menu|prepend', { ...target(menu), items: items.map(ref) }] as const,
  insert: (menu: MenuObject, items: MenuItemLike[], position: number) =>
    ['plugin:menu|insert', { ...target(menu), items: items.map(ref), position }] as const,
  remove: (menu: MenuObject, item: MenuItemLike) => ['plugin:menu|remove', { ...target(menu), item: ref(item) }] as const,
  removeAt: (menu: MenuObject, position: number) => ['plugin:menu|remove_at', { ...target(menu), position }] as const,
  items: (menu: MenuObject) => ['plugin:menu|items', target(menu)] as const,
  get: (menu: MenuObject, id: string) => ['plugin:menu|get', { ...target(menu), id }] as const,
  popup: (menu: MenuObject, at: Position | undefined, window: Window | undefined) =>
    ['plugin:menu|popup', { ...target(menu), window: window ? window.label : null, at: at ? positionArgument(at) : null }] as const,
  setAsAppMenu: (menu: MenuObject) => ['plugin:menu|set_as_app_menu', { rid: menu.rid }] as const,
  setAsWindowMenu: (menu: MenuObject, window: Window | undefined) =>
    ['plugin:menu|set_as_window_menu', { rid: menu.rid, window: window ? window.label : null }] as const,
  setAsWindowsMenuForNSApp: (menu: MenuObject) => ['plugin:menu|set_as_windows_menu_for_nsapp', { rid: menu.rid }] as const,
  setAsHelpMenuForNSApp: (menu: MenuObject) => ['plugin:menu|set_as_help_menu_for_nsapp', { rid: menu.rid }] as const,
  text: (item: MenuObject) => ['plugin:menu|text', target(item)] as const,
  setText: (item: MenuObject, text: string) => ['plugin:menu|set_text', { ...target(item), text }] as const,
  isEnabled: (item: MenuObject) => ['plugin:menu|is_enabled', target(item)] as const,
  setEnabled: (item: MenuObject, enabled: boolean) => ['plugin:menu|set_enabled', { ...target(item), enabled }] as const,
  setAccelerator: (item: MenuObject, accelerator: string | null) =>
    ['plugin:menu|set_accelerator', { ...target(item), accelerator }] as const,
  isChecked: (item: MenuObject) => ['plugin:menu|is_checked', target(item)] as const,
  setChecked: (item: MenuObject, checked: boolean) => ['plugin:menu|set_checked', { ...target(item), checked }] as const,
  setIcon: (item: MenuObject, icon: Image | null) => ['plugin:menu|set_icon', { ...target(item), icon: imageArgument(icon) }] as const,
}

function target(item: MenuObject): { rid: number; kind: MenuKind } {
  return { rid: item.rid, kind: item.kind }
}

// Objects this page holds, so that a query returns the same object (with its action).
const live = new Map<number, MenuObject>()

function fromJson(item: ItemJson | null): MenuItemLike | null {
  if (!item) return null
  const [rid, id, kind] = item
  const known = live.get(rid)
  if (known && known.kind === kind) return known as MenuItemLike
  switch (kind) {
    case 'MenuItem':
      return new MenuItem(rid, id)
    case 'Check':
      return new CheckMenuItem(rid, id)
    case 'Icon':
      return new IconMenuItem(rid, id)
    case 'Predefined':
      return new PredefinedMenuItem(rid, id)
    case 'Submenu':
      return new Submenu(rid, id)
    default:
      throw new TypeError(`the shell reported a menu item of unknown kind ${String(kind)}`)
  }
}

async function create<T extends MenuObject>(
  kind: MenuKind,
  options: Record<string, unknown>,
  action: ((id: string) => void) | undefined,
  make: (rid: number, id: string, channel: Channel<string> | undefined) => T,
): Promise<T> {
  const channel = action === undefined ? undefined : new Channel<string>((id) => action(id))
  const [cmd, args] = commands.new(kind, options, channel)
  try {
    const [rid, id] = await invoke<[number, string]>(cmd, args)
    return make(rid, id, channel)
  } catch (failure) {
    channel?.close()
    throw failure
  }
}

// ---------------------------------------------------------------------------------------

/** What every menu object has: its resource identifier, its id and its kind. */
export abstract class MenuObject extends Resource {
  abstract readonly kind: MenuKind
  readonly #channel: Channel<string> | undefined

  constructor(
    rid: number,
    readonly id: string,
    channel?: Channel<string>,
  ) {
    super(rid)
    this.#channel = channel
    live.set(rid, this)
  }

  /** Frees the object in the shell and stops listening for its activations. */
  override async close(): Promise<void> {
    this.#channel?.close()
    live.delete(this.rid)
    await super.close()
  }
}

abstract class TextItem extends MenuObject {
  text(): Promise<string> {
    const [cmd, args] = commands.text(this)
    return invoke<string>(cmd, args)
  }
  async setText(text: string): Promise<void> {
    const [cmd, args] = commands.setText(this, text)
    await invoke(cmd, args)
  }
}

abstract class EnablableItem extends TextItem {
  isEnabled(): Promise<boolean> {
    const [cmd, args] = commands.isEnabled(this)
    return invoke<boolean>(cmd, args)
  }
  async setEnabled(enabled: boolean): Promise<void> {
    const [cmd, args] = commands.setEnabled(this, enabled)
    await invoke(cmd, args)
  }
}

abstract class ActionItem extends EnablableItem {
  async setAccelerator(accelerator: string | null): Promise<void> {
    const [cmd, args] = commands.setAccelerator(this, accelerator)
    await invoke(cmd, args)
  }
}

export class MenuItem extends ActionItem {
  readonly kind = 'MenuItem'

  static new(options: MenuItemOptions): Promise<MenuItem> {
    const { action, ...rest } = options
    return create('MenuItem', rest, action, (rid, id, channel) => new MenuItem(rid, id, channel))
  }
}

export class CheckMenuItem extends ActionItem {
  readonly kind = 'Check'

  static new(options: CheckMenuItemOptions): Promise<CheckMenuItem> {
    const { action, ...rest } = options
    return create('Check', rest, action, (rid, id, channel) => new CheckMenuItem(rid, id, channel))
  }

  isChecked(): Promise<boolean> {
    const [cmd, args] = commands.isChecked(this)
    return invoke<boolean>(cmd, args)
  }
  async setChecked(checked: boolean): Promise<void> {
    const [cmd, args] = commands.setChecked(this, checked)
    await invoke(cmd, args)
  }
}

export class IconMenuItem extends ActionItem {
  readonly kind = 'Icon'

  static new(options: IconMenuItemOptions): Promise<IconMenuItem> {
    const { action, ...rest } = options
    return create('Icon', rest, action, (rid, id, channel) => new IconMenuItem(rid, id, channel))
  }

  async setIcon(icon: Image | null): Promise<void> {
    const [cmd, args] = commands.setIcon(this, icon)
    await invoke(cmd, args)
  }
}

export class PredefinedMenuItem extends TextItem {
  readonly kind = 'Predefined'

  static new(options: PredefinedMenuItemOptions): Promise<PredefinedMenuItem> {
    return create('Predefined', { ...options }, undefined, (rid, id) => new PredefinedMenuItem(rid, id))
  }
}

// The container operations shared by menus and submenus.
async function append(menu: MenuObject, items: MenuItemLike | MenuItemLike[]): Promise<void> {
  const [cmd, args] = commands.append(menu, Array.isArray(items) ? items : [items])
  await invoke(cmd, args)
}
async function prepend(menu: MenuObject, items: MenuItemLike | MenuItemLike[]): Promise<void> {
  const [cmd, args] = commands.prepend(menu, Array.isArray(items) ? items : [items])
  await invoke(cmd, args)
}
async function insert(menu: MenuObject, items: MenuItemLike | MenuItemLike[], position: number): Promise<void> {
  const [cmd, args] = commands.insert(menu, Array.isArray(items) ? items : [items], position)
  await invoke(cmd, args)
}
async function remove(menu: MenuObject, item: MenuItemLike): Promise<void> {
  const [cmd, args] = commands.remove(menu, item)
  await invoke(cmd, args)
}
async function removeAt(menu: MenuObject, position: number): Promise<MenuItemLike | null> {
  const [cmd, args] = commands.removeAt(menu, position)
  return fromJson(await invoke<ItemJson | null>(cmd, args))
}
async function items(menu: MenuObject): Promise<MenuItemLike[]> {
  const [cmd, args] = commands.items(menu)
  const list = await invoke<ItemJson[]>(cmd, args)
  return list.map((item) => fromJson(item) as MenuItemLike)
}
async function get(menu: MenuObject, id: string): Promise<MenuItemLike | null> {
  const [cmd, args] = commands.get(menu, id)
  return fromJson(await invoke<ItemJson | null>(cmd, args))
}
async function popup(menu: MenuObject, at?: Position, window?: Window): Promise<void> {
  const [cmd, args] = commands.popup(menu, at, window)
  await invoke(cmd, args)
}

export class Submenu extends EnablableItem {
  readonly kind = 'Submenu'

  static new(options: SubmenuOptions): Promise<Submenu> {
    return create('Submenu', { ...options }, undefined, (rid, id) => new Submenu(rid, id))
  }

  append(items: MenuItemLike | MenuItemLike[]): Promise<void> {
    return append(this, items)
  }
  prepend(items: MenuItemLike | MenuItemLike[]): Promise<void> {
    return prepend(this, items)
  }
  insert(items: MenuItemLike | MenuItemLike[], position: number): Promise<void> {
    return insert(this, items, position)
  }
  remove(item: MenuItemLike): Promise<void> {
    return remove(this, item)
  }
  removeAt(position: number): Promise<MenuItemLike | null> {
    return removeAt(this, position)
  }
  items(): Promise<MenuItemLike[]> {
    return items(this)
  }
  get(id: string): Promise<MenuItemLike | null> {
    return get(this, id)
  }
  /** Shows the submenu as a context menu at `at` (the pointer when absent) in `window` (the page's own when absent). */
  popup(at?: Position, window?: Window): Promise<void> {
    return popup(this, at, window)
  }
  /** macOS: makes this the application's Window menu. */
  async setAsWindowsMenuForNSApp(): Promise<void> {
    const [cmd, args] = commands.setAsWindowsMenuForNSApp(this)
    await invoke(cmd, args)
  }
  /** macOS: makes this the application's Help menu. */
  async setAsHelpMenuForNSApp(): Promise<void> {
    const [cmd, args] = commands.setAsHelpMenuForNSApp(this)
    await invoke(cmd, args)
  }
}

export class Menu extends MenuObject {
  readonly kind = 'Menu'

  static new(options: MenuOptions = {}): Promise<Menu> {
    return create('Menu', { ...options }, undefined, (rid, id) => new Menu(rid, id))
  }

  /** The platform's standard application menu. */
  static async default(): Promise<Menu> {
    const [cmd, args] = commands.createDefault()
    const [rid, id] = await invoke<[number, string]>(cmd, args)
    return new Menu(rid, id)
  }

  append(items: MenuItemLike | MenuItemLike[]): Promise<void> {
    return append(this, items)
  }
  prepend(items: MenuItemLike | MenuItemLike[]): Promise<void> {
    return prepend(this, items)
  }
  insert(items: MenuItemLike | MenuItemLike[], position: number): Promise<void> {
    return insert(this, items, position)
  }
  remove(item: MenuItemLike): Promise<void> {
    return remove(this, item)
  }
  removeAt(position: number): Promise<MenuItemLike | null> {
    return removeAt(this, position)
  }
  items(): Promise<MenuItemLike[]> {
    return items(this)
  }
  get(id: string): Promise<MenuItemLike | null> {
    return get(this, id)
  }
  /** Shows the menu as a context menu at `at` (the pointer when absent) in `window` (the page's own when absent). */
  popup(at?: Position, window?: Window): Promise<void> {
    return popup(this, at, window)
  }

  /** Makes this the application menu; resolves with the menu it replaced, if the shell reports one. */
  async setAsAppMenu(): Promise<Menu | null> {
    const [cmd, args] = commands.setAsAppMenu(this)
    return menuFromJson(await invoke<[number, string] | null>(cmd, args))
  }

  /** Makes this the menu of `window` (the page's own when absent); resolves with the menu it replaced. */
  async setAsWindowMenu(window?: Window): Promise<Menu | null> {
    const [cmd, args] = commands.setAsWindowMenu(this, window)
    return menuFromJson(await invoke<[number, string] | null>(cmd, args))
  }
}

function menuFromJson(value: [number, string] | null): Menu | null {
  if (!value) return null
  const known = live.get(value[0])
  return known instanceof Menu ? known : new Menu(value[0], value[1])
}

/** @internal A menu argument of the tray commands: [rid, kind] or null. */
export function menuArgument(menu: Menu | Submenu | null | undefined): ItemRef | null {
  return menu ? ref(menu) : null
}
