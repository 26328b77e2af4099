// A hosted application's use of the package, type-checked in strict mode against the
// built declarations through the package's own name and subpath exports. The
// `@ts-expect-error` lines prove that the types refuse what the shell would refuse.

import {
  Channel,
  NotInShellError,
  app,
  autostart,
  deepLink,
  errorMessage,
  event,
  globalShortcut,
  image,
  invoke,
  isTenquill,
  menu,
  oauth,
  opener,
  path,
  tray,
  webview,
  shellWindow,
  window as deprecatedWindow,
} from '@tenquill/shell'
import {
  TenquillEvent,
  type Event,
  type EventTarget,
  type ShellEvent,
  type ShellEventTarget,
  type UnlistenFn,
} from '@tenquill/shell/event'
import type { Monitor, PhysicalSize, Theme } from '@tenquill/shell/window'

export async function startDesktopFeatures(): Promise<UnlistenFn[]> {
  if (!isTenquill()) return []

  const version: string = await app.getVersion()
  const shellVersion: string = await app.getShellVersion()
  const multiple: boolean = await app.supportsMultipleWindows()
  const bundle: string | null = await app.getBundleType()
  void [version, shellVersion, multiple, bundle]

  const appWindow = shellWindow.getCurrentWindow()
  const label: string = appWindow.label
  const size: PhysicalSize = await appWindow.innerSize()
  const logical = size.toLogical(await appWindow.scaleFactor())
  const monitor: Monitor | null = await appWindow.currentMonitor()
  const theme: Theme = await appWindow.theme()
  const visible: boolean = await appWindow.isVisible()
  const others: shellWindow.Window[] = await shellWindow.getAllWindows()
  void [label, logical.width, monitor?.workArea.size.height, theme, visible, others]

  const view = webview.getCurrentWebview()
  const viewSize: PhysicalSize = await view.size()
  void viewSize

  const stops: UnlistenFn[] = []
  stops.push(
    await event.listen<{ noteId: number }>('note-saved', (saved: Event<{ noteId: number }>) => {
      const id: number = saved.payload.noteId
      void id
    }),
  )
  stops.push(await event.once(TenquillEvent.WINDOW_FOCUS, () => {}))
  stops.push(await appWindow.onResized((resized) => void resized.width))
  stops.push(await appWindow.onFocusChanged((focused: boolean) => void focused))
  stops.push(
    await appWindow.onDragDropEvent((drag) => {
      if (drag.type === 'drop') void drag.paths.length
    }),
  )
  const target: EventTarget = { kind: 'Window', label: 'main' }
  await event.emitTo(target, 'note-saved', { noteId: 1 })
  await event.emit('sync-requested')

  stops.push(await oauth.onCallback((url: string) => void new URL(url)))
  stops.push(await deepLink.onOpenUrl((urls: string[]) => void urls.length))
  const current: string[] | null = await deepLink.getCurrent()
  void current

  if (!(await autostart.isEnabled())) await autostart.enable()
  await opener.openUrl('https://tenquill.app/help')
  await opener.revealItemInDir(['/tmp/export.md'])

  await globalShortcut.register(['CommandOrControl+Shift+N'], (pressed) => {
    const state: 'Pressed' | 'Released' = pressed.state
    void [state, pressed.shortcut, pressed.id]
  })
  await globalShortcut.unregister('CommandOrControl+Shift+N')

  const notes: string = await path.join(await path.appDataDir(), 'notes')
  const home: string = await path.resolveDirectory(path.BaseDirectory.Home, 'Documents')
  void [notes, home, path.sep()]

  const icon = await image.Image.new(new Uint8Array(4 * 16 * 16), 16, 16)
  const open = await menu.MenuItem.new({ text: 'Open', accelerator: 'CmdOrCtrl+O', action: (id: string) => void id })
  const check = await menu.CheckMenuItem.new({ text: 'Pin', checked: true })
  const separator = await menu.PredefinedMenuItem.new({ item: 'Separator' })
  const context = await menu.Menu.new({ items: [open, separator, check] })
  await context.popup(new shellWindow.LogicalPosition(10, 10))
  const trayIcon = await tray.TrayIcon.new({ icon, menu: context, tooltip: 'tenquill', action: (e) => void e.type })
  await trayIcon.setTooltip('tenquill: syncing')

  const channel = new Channel<{ progress: number }>((message) => void message.progress)
  await invoke('plugin:example|stream', { onProgress: channel })

  try {
    await invoke('plugin:opener|open_path', { path: '/etc' })
  } catch (failure) {
    const text: string = errorMessage(failure)
    if (failure instanceof NotInShellError) void text
  }
  return stops
}

// The types refuse shapes the shell refuses.
export function refusedShapes(): void {
  // @ts-expect-error a window target needs its label
  const noLabel: EventTarget = { kind: 'Window' }
  // @ts-expect-error not a target kind
  const badKind: EventTarget = { kind: 'Everything' }
  // @ts-expect-error shortcuts are accelerator strings
  void globalShortcut.unregister(42)
  // @ts-expect-error a theme is "light" or "dark"
  const badTheme: Theme = 'sepia'
  // @ts-expect-error a base directory is one of the enumeration's values
  void path.resolveDirectory(99)
  void [noLabel, badKind, badTheme]
}

// The names that hide the DOM's own stay for one version, as aliases of the new ones.
export function deprecatedNames(delivered: ShellEvent<number>, target: ShellEventTarget): void {
  const module: typeof shellWindow = deprecatedWindow
  const old: Event<number> = delivered
  const renamed: ShellEvent<number> = old
  const oldTarget: EventTarget = target
  const renamedTarget: ShellEventTarget = oldTarget
  void [module, renamed, renamedTarget]
}
