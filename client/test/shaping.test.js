// What each module sends (command identifier and arguments, as the shell parses the
// request) and how it shapes what comes back. The calls travel the shell's real page
// transport, so the arguments are checked after the page's own encoding.

import assert from 'node:assert/strict'
import { test } from 'node:test'

import { Refusal, callbackTable, shellPage } from './support/shell_page.js'

shellPage()
const shell = await import('../dist/index.js')
const { app, autostart, deepLink, globalShortcut, image, menu, opener, path, tray, webview, window } = shell

const channelArgument = /^__CHANNEL__:\d+$/

// [name, call, command, arguments]; a function as arguments checks them itself.
const rows = [
  ['opener.openUrl with a string', () => opener.openUrl('https://tenquill.app/help'), 'plugin:opener|open_url', { url: 'https://tenquill.app/help' }],
  ['opener.openUrl with a URL and an application', () => opener.openUrl(new URL('https://tenquill.app'), 'Safari'), 'plugin:opener|open_url', { url: 'https://tenquill.app/', with: 'Safari' }],
  ['opener.revealItemInDir with one path', () => opener.revealItemInDir('/tmp/a.md'), 'plugin:opener|reveal_item_in_dir', { paths: ['/tmp/a.md'] }],
  ['opener.revealItemInDir with several paths', () => opener.revealItemInDir(['/tmp/a', '/tmp/b']), 'plugin:opener|reveal_item_in_dir', { paths: ['/tmp/a', '/tmp/b'] }],
  ['autostart.enable', () => autostart.enable(), 'plugin:autostart|enable', {}],
  ['autostart.disable', () => autostart.disable(), 'plugin:autostart|disable', {}],
  ['autostart.isEnabled', () => autostart.isEnabled(), 'plugin:autostart|is_enabled', {}],
  ['deepLink.getCurrent', () => deepLink.getCurrent(), 'plugin:deep-link|get_current', {}],
  ['app.getVersion', () => app.getVersion(), 'plugin:app|version', {}],
  ['app.getName', () => app.getName(), 'plugin:app|name', {}],
  ['app.getIdentifier', () => app.getIdentifier(), 'plugin:app|identifier', {}],
  ['app.getShellVersion', () => app.getShellVersion(), 'plugin:app|shell_version', {}],
  ['app.getBundleType', () => app.getBundleType(), 'plugin:app|bundle_type', {}],
  ['app.supportsMultipleWindows', () => app.supportsMultipleWindows(), 'plugin:app|supports_multiple_windows', {}],
  ['globalShortcut.register with one accelerator', () => globalShortcut.register('CommandOrControl+Shift+K', () => {}), 'plugin:global-shortcut|register',
    (args) => {
      assert.deepEqual(args.shortcuts, ['CommandOrControl+Shift+K'])
      assert.match(args.handler, channelArgument)
    }],
  ['globalShortcut.unregister', () => globalShortcut.unregister(['Ctrl+K', 'Ctrl+L']), 'plugin:global-shortcut|unregister', { shortcuts: ['Ctrl+K', 'Ctrl+L'] }],
  ['current window getter sends no label', () => window.getCurrentWindow().isVisible(), 'plugin:window|is_visible', {}],
  ['labelled window getter sends its label', () => new window.Window('main').isMaximized(), 'plugin:window|is_maximized', { label: 'main' }],
  ['window.monitorFromPoint', () => window.getCurrentWindow().monitorFromPoint(10, 20), 'plugin:window|monitor_from_point', { x: 10, y: 20 }],
  ['window.toggleMaximize', () => window.getCurrentWindow().toggleMaximize(), 'plugin:window|internal_toggle_maximize', {}],
  ['window.getAllWindows', () => window.getAllWindows(), 'plugin:window|get_all_windows', {}],
  ['webview.size of the current web view', () => webview.getCurrentWebview().size(), 'plugin:webview|webview_size', {}],
  ['webview.position of a labelled web view', () => new webview.Webview('main').position(), 'plugin:webview|webview_position', { label: 'main' }],
  ['webview.getAllWebviews', () => webview.getAllWebviews(), 'plugin:webview|get_all_webviews', {}],
  ['webview.toggleDevtools takes no arguments', () => new webview.Webview('main').toggleDevtools(), 'plugin:webview|internal_toggle_devtools', {}],
  ['path.join', () => path.join('/a', 'b', '../c'), 'plugin:path|join', { paths: ['/a', 'b', '../c'] }],
  ['path.resolve', () => path.resolve('a', 'b'), 'plugin:path|resolve', { paths: ['a', 'b'] }],
  ['path.basename with an extension', () => path.basename('/a/b.md', '.md'), 'plugin:path|basename', { path: '/a/b.md', ext: '.md' }],
  ['path.basename without one', () => path.basename('/a/b.md'), 'plugin:path|basename', { path: '/a/b.md' }],
  ['path.isAbsolute', () => path.isAbsolute('a'), 'plugin:path|is_absolute', { path: 'a' }],
  ['path.homeDir', () => path.homeDir(), 'plugin:path|resolve_directory', { directory: path.BaseDirectory.Home }],
  ['path.resolveDirectory with a path', () => path.resolveDirectory(path.BaseDirectory.AppData, 'notes'), 'plugin:path|resolve_directory', { directory: 14, path: 'notes' }],
  ['image.Image.new carries pixels as numbers', () => image.Image.new(new Uint8Array([1, 2, 3, 255]), 1, 1), 'plugin:image|new', { rgba: [1, 2, 3, 255], width: 1, height: 1 }],
  ['image rgba of a handle', () => new image.Image(5).rgba(), 'plugin:image|rgba', { rid: 5 }],
  ['resource close', () => new shell.Resource(9).close(), 'plugin:resources|close', { rid: 9 }],
  ['menu item with an action gets a channel', () => menu.MenuItem.new({ id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O', action: () => {} }), 'plugin:menu|new',
    (args) => {
      assert.equal(args.kind, 'MenuItem')
      assert.deepEqual(args.options, { id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O' })
      assert.match(args.handler, channelArgument)
    }],
  ['predefined item has no channel', () => menu.PredefinedMenuItem.new({ item: 'Separator' }), 'plugin:menu|new', { kind: 'Predefined', options: { item: 'Separator' } }],
  ['menu of items sends their references', async () => menu.Menu.new({ items: [new menu.MenuItem(3, 'a'), new menu.CheckMenuItem(4, 'b')] }), 'plugin:menu|new',
    { kind: 'Menu', options: { items: [[3, 'MenuItem'], [4, 'Check']] } }],
  ['menu popup at a logical position', () => new menu.Menu(6, 'm').popup(new window.LogicalPosition(10, 20)), 'plugin:menu|popup',
    { rid: 6, kind: 'Menu', window: null, at: { Logical: { x: 10, y: 20 } } }],
  ['submenu set_checked names rid and kind', () => new menu.CheckMenuItem(8, 'c').setChecked(true), 'plugin:menu|set_checked', { rid: 8, kind: 'Check', checked: true }],
  ['tray icon with a menu and an icon', () => tray.TrayIcon.new({ id: 'notes', icon: new image.Image(2), menu: new menu.Menu(6, 'm'), tooltip: 'tenquill' }), 'plugin:tray|new',
    (args) => {
      assert.deepEqual(args.options, { id: 'notes', icon: 2, menu: [6, 'Menu'], tooltip: 'tenquill' })
      assert.match(args.handler, channelArgument)
    }],
  ['tray removeById', () => tray.TrayIcon.removeById('notes'), 'plugin:tray|remove_by_id', { id: 'notes' }],
  ['tray setShowMenuOnLeftClick', () => new tray.TrayIcon(11, 't').setShowMenuOnLeftClick(false), 'plugin:tray|set_show_menu_on_left_click', { rid: 11, onLeft: false }],
  ['tray setIconWithAsTemplate', () => new tray.TrayIcon(11, 't').setIconWithAsTemplate(null, true), 'plugin:tray|set_icon_with_as_template', { rid: 11, icon: null, asTemplate: true }],
]

const replies = new Map([
  ['plugin:window|get_all_windows', ['main']],
  ['plugin:webview|get_all_webviews', [{ window_label: 'main', label: 'main' }]],
  ['plugin:webview|webview_size', { width: 1, height: 1 }],
  ['plugin:webview|webview_position', { x: 0, y: 0 }],
  ['plugin:image|new', 5],
  ['plugin:image|rgba', Uint8Array.from([1, 2, 3, 255])],
  ['plugin:menu|new', [6, 'generated']],
  ['plugin:tray|new', [12, 'notes']],
])

for (const [name, call, cmd, expected] of rows) {
  test(`sends ${name}`, { timeout: 5000 }, async () => {
    const native = shellPage()
    native.on(cmd, () => (replies.has(cmd) ? replies.get(cmd) : null))
    await call()
    const calls = native.calls
    assert.equal(calls.length, 1, `one call, got ${calls.map((sent) => sent.cmd).join(', ')}`)
    assert.equal(calls[0].cmd, cmd)
    if (typeof expected === 'function') expected(calls[0].args)
    else assert.deepEqual(calls[0].args, expected)
  })
}

test('the window module is exported as shellWindow, and under its old name as the same module', () => {
  assert.equal(typeof shell.shellWindow.getCurrentWindow, 'function')
  assert.equal(shell.window, shell.shellWindow)
})

test('results are shaped into the value types', { timeout: 5000 }, async () => {
  const native = shellPage()
  const monitor = { name: 'Built-in', size: { width: 2880, height: 1800 }, position: { x: 0, y: 0 }, workArea: { position: { x: 0, y: 50 }, size: { width: 2880, height: 1750 } }, scaleFactor: 2 }
  native.on('plugin:window|inner_size', () => ({ width: 2560, height: 1720 }))
  native.on('plugin:window|current_monitor', () => null)
  native.on('plugin:window|available_monitors', () => [monitor])
  native.on('plugin:window|get_all_windows', () => ['main'])
  native.on('plugin:webview|get_all_webviews', () => [{ window_label: 'main', label: 'main' }])
  native.on('plugin:image|rgba', () => Uint8Array.from([9, 8, 7, 6]))
  const appWindow = window.getCurrentWindow()

  const size = await appWindow.innerSize()
  assert.ok(size instanceof window.PhysicalSize)
  assert.deepEqual(size.toLogical(2), new window.LogicalSize(1280, 860))
  assert.equal(await appWindow.currentMonitor(), null)
  const [display] = await appWindow.availableMonitors()
  assert.ok(display.workArea.size instanceof window.PhysicalSize)
  assert.equal(display.workArea.position.y, 50)
  assert.deepEqual((await window.getAllWindows()).map((w) => w.label), ['main'])
  const [view] = await webview.getAllWebviews()
  assert.equal(view.label, 'main')
  assert.equal(view.window.label, 'main')
  assert.deepEqual([...(await new image.Image(1).rgba())], [9, 8, 7, 6])
  assert.equal(appWindow.label, 'main')
  assert.equal(webview.getCurrentWebview().label, 'main')
  assert.equal(path.sep(), '/')
  assert.equal(path.delimiter(), ':')
  native.on('plugin:tray|remove_by_id', () => null)
  assert.equal(await tray.TrayIcon.removeById('notes'), undefined, 'the shell answers null, not whether an icon was there')
})

test('menu queries return the page\'s own objects, with their actions', { timeout: 5000 }, async () => {
  const native = shellPage()
  native.on('plugin:menu|new', (args) => (args.kind === 'MenuItem' ? [21, 'open'] : [20, 'root']))
  native.on('plugin:resources|close', () => null)
  const activated = []
  const open = await menu.MenuItem.new({ id: 'open', text: 'Open', action: (id) => activated.push(id) })
  const root = await menu.Menu.new({ items: [open] })
  native.on('plugin:menu|items', () => [[21, 'open', 'MenuItem'], [22, 'sep', 'Predefined']])
  const [first, second] = await root.items()
  assert.equal(first, open)
  assert.ok(second instanceof menu.PredefinedMenuItem)
  assert.equal(second.id, 'sep')

  const channel = native.callsOf('plugin:menu|new')[0].args.handler
  native.channel(channel).send('open')
  assert.deepEqual(activated, ['open'])
  await open.close()
  assert.equal(callbackTable().has(Number(channel.split(':')[1])), false, 'closing an item stops its channel')
})

test('global shortcut presses reach the handler until the shortcut is unregistered', { timeout: 5000 }, async () => {
  const native = shellPage()
  native.on('plugin:global-shortcut|register', () => null)
  native.on('plugin:global-shortcut|unregister', () => null)
  const presses = []
  await globalShortcut.register(['CommandOrControl+Shift+K', 'Alt+J'], (e) => presses.push(`${e.shortcut} ${e.state}`))
  const side = native.channel(native.callsOf('plugin:global-shortcut|register')[0].args.handler)
  side.send({ shortcut: 'shift+super+KeyK', id: 570425373, state: 'Pressed' })
  side.send({ shortcut: 'shift+super+KeyK', id: 570425373, state: 'Released' })
  assert.deepEqual(presses, ['shift+super+KeyK Pressed', 'shift+super+KeyK Released'])

  await globalShortcut.unregister('CommandOrControl+Shift+K')
  assert.equal(callbackTable().has(side.handler), true, 'Alt+J still uses the channel')
  await globalShortcut.unregister('Alt+J')
  assert.equal(callbackTable().has(side.handler), false)
})

test('a refused shortcut registration keeps the earlier handler of the same shortcut', { timeout: 5000 }, async () => {
  const native = shellPage()
  native.on('plugin:global-shortcut|unregister', () => null)
  native.on('plugin:global-shortcut|register', (args) => {
    if (args.shortcuts.includes('Ctrl+Nope')) {
      throw new Refusal('"Nope" is not recognised as a valid key for a hotkey: name a key as in "KeyA", "Digit1", "F5" or "ArrowUp"')
    }
    return null
  })
  const seen = []
  await globalShortcut.register('Ctrl+K', () => seen.push('first'))
  const first = native.channel(native.callsOf('plugin:global-shortcut|register')[0].args.handler)
  await assert.rejects(
    globalShortcut.register(['Ctrl+K', 'Ctrl+Nope'], () => seen.push('second')),
    (failure) => failure instanceof shell.CommandFailedError && failure.message.startsWith('"Nope" is not recognised'),
  )
  // Nothing was registered by the refused call, so presses still go to the first channel.
  first.send({ shortcut: 'control+KeyK', id: 1, state: 'Pressed' })
  assert.deepEqual(seen, ['first'])
  await globalShortcut.unregister(['Ctrl+K', 'Ctrl+Nope'])
  assert.equal(callbackTable().has(first.handler), false)
})

test('registering a shortcut again replaces the earlier registration, also one from before a reload', { timeout: 5000 }, async () => {
  const native = shellPage()
  // The shell's rule: a shortcut it holds already is refused.
  const held = new Map()
  native.on('plugin:global-shortcut|register', (args) => {
    for (const s of args.shortcuts) {
      if (held.has(s)) throw new Refusal('Unable to register hotkey: RegisterEventHotKey failed for KeyK')
      held.set(s, args.handler)
    }
    return null
  })
  native.on('plugin:global-shortcut|unregister', (args) => {
    for (const s of args.shortcuts) held.delete(s)
    return null
  })
  const kept = new Map()
  globalThis.sessionStorage = { getItem: (k) => kept.get(k) ?? null, setItem: (k, v) => kept.set(k, String(v)) }
  try {
    const beforeReload = await import('../dist/globalShortcut.js?load=first')
    await beforeReload.register('Ctrl+Shift+K', () => {})
    // A fresh copy of the module is the reloaded page's library: it knows nothing in memory.
    const afterReload = await import('../dist/globalShortcut.js?load=reloaded')
    const presses = []
    await afterReload.register('Ctrl+Shift+K', (e) => presses.push(`new ${e.state}`))
    native.channel(held.get('Ctrl+Shift+K')).send({ shortcut: 'shift+control+KeyK', id: 1, state: 'Pressed' })
    assert.deepEqual(presses, ['new Pressed'])
    await afterReload.register('Ctrl+Shift+K', (e) => presses.push(`newer ${e.state}`))
    native.channel(held.get('Ctrl+Shift+K')).send({ shortcut: 'shift+control+KeyK', id: 1, state: 'Released' })
    assert.deepEqual(presses, ['new Pressed', 'newer Released'])
    assert.deepEqual(native.callsOf('plugin:global-shortcut|unregister').map((c) => c.args.shortcuts),
      [['Ctrl+Shift+K'], ['Ctrl+Shift+K']])
    await afterReload.unregister('Ctrl+Shift+K')
    assert.equal(held.size, 0)
    assert.equal(kept.get('tenquill.globalShortcut.registered'), '[]')
  } finally {
    delete globalThis.sessionStorage
  }
})

test('a rejection is a ShellError of the kind its text names, with the text as its message', { timeout: 5000 }, async () => {
  const native = shellPage()
  // [what, the value the shell rejects with, class, code, command, argument]
  const rows = [
    ['no grant', 'Command plugin:opener|open_path not allowed by ACL', 'NotAllowedError', 'NOT_ALLOWED', 'plugin:opener|open_path'],
    ['no such service command', 'Command activity_name not found', 'CommandNotFoundError', 'COMMAND_NOT_FOUND', 'activity_name'],
    ['no such application command', 'Command do_it not found', 'CommandNotFoundError', 'COMMAND_NOT_FOUND', 'do_it'],
    ['a wrongly typed argument', 'invalid args `url` for command `open_url`: expected a string', 'InvalidArgsError', 'INVALID_ARGS', 'open_url', 'url'],
    ['a refused argument whose message has a colon and backticks',
      'invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.',
      'InvalidArgsError', 'INVALID_ARGS', 'listen', 'event'],
    ['a missing argument', 'command open_url missing required key url', 'InvalidArgsError', 'INVALID_ARGS', 'open_url', 'url'],
    ['bytes where a value was expected', 'command open_url expected a value for key url but the IPC call used a bytes payload',
      'InvalidArgsError', 'INVALID_ARGS', 'open_url', 'url'],
    ['the service\'s own text', 'Not allowed to open url ftp://example.com/x', 'CommandFailedError', 'COMMAND_FAILED'],
    ['a label that names nothing', 'window not found', 'CommandFailedError', 'COMMAND_FAILED'],
    ['an own text that only mentions a refusal', 'Unable to run: Command x not found', 'CommandFailedError', 'COMMAND_FAILED'],
    ['an own text that only starts like one', 'Command x not found, try again', 'CommandFailedError', 'COMMAND_FAILED'],
  ]
  for (const [what, text, className, code, command, argument] of rows) {
    native.on('plugin:example|run', () => {
      throw new Refusal(text)
    })
    await assert.rejects(shell.invoke('plugin:example|run'), (failure) => {
      assert.ok(failure instanceof shell.ShellError && failure instanceof Error, what)
      assert.equal(failure.constructor.name, className, what)
      assert.ok(failure instanceof shell[className], what)
      assert.equal(failure.name, className, what)
      assert.equal(failure.code, code, what)
      assert.equal(failure.message, text, what)
      assert.equal(failure.value, text, what)
      assert.equal(shell.errorMessage(failure), text, what)
      assert.equal(failure.command, command, what)
      if (className === 'InvalidArgsError') assert.equal(failure.argument, argument, what)
      return true
    })
  }
})

test('a command error that is not a text keeps its value and the module calls reject the same way', { timeout: 5000 }, async () => {
  const native = shellPage()
  native.on('plugin:example|run', () => {
    throw new Refusal({ reason: 'busy', retryIn: 3 })
  })
  await assert.rejects(shell.invoke('plugin:example|run'), (failure) => {
    assert.ok(failure instanceof shell.CommandFailedError)
    assert.deepEqual(failure.value, { reason: 'busy', retryIn: 3 })
    assert.equal(failure.message, '{"reason":"busy","retryIn":3}')
    return true
  })
  // Calls made through the modules, not only `invoke`, reject with the classes.
  native.refuse('plugin:opener|open_url')
  await assert.rejects(opener.openUrl('https://example.com/'), shell.NotAllowedError)
  await assert.rejects(window.getCurrentWindow().activityName(), shell.CommandNotFoundError)
  native.on('plugin:event|emit', () => {
    throw new Refusal('invalid args `event` for command `emit`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.')
  })
  await assert.rejects(shell.event.emit('bad name'), (failure) => failure instanceof shell.InvalidArgsError && failure.argument === 'event')
  assert.equal(shell.ShellErrorCode.INVALID_ARGS, 'INVALID_ARGS')
})
