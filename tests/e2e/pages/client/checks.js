// Every module of the client library called against the real shell. Each check reports
// its name and outcome to the harness; the steps the harness takes outside the page
// (inspecting files, clicking tray menus over the bus, pressing keys, a second launch)
// are announced as "step" reports, and the page waits for their effects, or for the
// harness's cue, with explicit deadlines.

import * as shell from '/shell-client/index.js'

const { app, autostart, core, deepLink, event, globalShortcut, image, menu, oauth, opener, path, tray, webview } = shell
const shellWindow = shell.window
const { Channel, invoke, isTenquill } = shell

// ---- talking to the harness ----

const originalFetch = window.fetch.bind(window)

// Large channel messages are fetched by the page through the bridge's channel-fetch
// command; counting those requests shows which road a message took.
let channelFetches = 0
window.fetch = function (input, init) {
  const url = typeof input === 'string' ? input : input instanceof Request ? input.url : String(input)
  if (url.startsWith('ipc:') && decodeURIComponent(url).includes('plugin:__TENQUILL_CHANNEL__|fetch')) {
    channelFetches += 1
  }
  return originalFetch(input, init)
}

function report(kind, data) {
  return originalFetch('/report', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ kind, ...data }),
    keepalive: true,
  })
}

function describe(failure) {
  if (failure instanceof Error) return failure.message
  return `rejected with ${JSON.stringify(failure)}`
}

async function check(name, body) {
  const item = document.createElement('li')
  item.textContent = `${name}: running`
  document.getElementById('results').append(item)
  let outcome
  try {
    outcome = { ok: true, detail: String((await body()) ?? '') }
  } catch (failure) {
    outcome = { ok: false, detail: describe(failure) }
  }
  item.textContent = `${name}: ${outcome.ok ? 'ok' : 'FAILED'} ${outcome.detail}`
  await report('check', { name, ...outcome })
}

async function step(name, data = {}) {
  await report('step', { name, ...data })
}

async function cue(name) {
  const answer = await originalFetch(`/cue?name=${encodeURIComponent(name)}`)
  if (!answer.ok) throw new Error(`the harness did not give the cue ${name}`)
}

// ---- assertions ----

function same(a, b) {
  if (a === b) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every((key) => Object.prototype.hasOwnProperty.call(b, key) && same(a[key], b[key]))
}

function equal(actual, expected, what) {
  if (!same(actual, expected)) {
    throw new Error(`${what}: got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`)
  }
}

function truthy(value, what) {
  if (!value) throw new Error(`${what}: got ${JSON.stringify(value)}`)
}

// The library rejects with a ShellError carrying the shell's text; `kind`, when given,
// is the class and code it must be.
async function rejectsWith(promise, text, what, kind) {
  let value
  try {
    value = await promise
  } catch (failure) {
    const shown = failure instanceof Error ? `${failure.name} ${JSON.stringify(failure.message)}` : JSON.stringify(failure)
    if (!(failure instanceof shell.ShellError) || failure.message !== text) {
      throw new Error(`${what}: rejected with ${shown}, expected a ShellError with ${JSON.stringify(text)}`)
    }
    if (kind && !(failure instanceof shell[kind.className] && failure.code === kind.code)) {
      throw new Error(`${what}: rejected with ${shown} of code ${failure.code}, expected ${kind.className} ${kind.code}`)
    }
    return
  }
  throw new Error(`${what}: resolved with ${JSON.stringify(value)}, expected the rejection ${JSON.stringify(text)}`)
}

function within(ms, promise, what) {
  let timer
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms)
  })
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer))
}

// Collects what a handler receives; `count(n)` settles once n items have arrived.
function collector() {
  const items = []
  const waiting = []
  return {
    items,
    push(item) {
      items.push(item)
      for (const wait of waiting.splice(0)) {
        if (items.length >= wait.n) wait.resolve(items)
        else waiting.push(wait)
      }
    },
    count(n, ms, what) {
      if (items.length >= n) return Promise.resolve(items)
      return within(ms, new Promise((resolve) => waiting.push({ n, resolve })), what)
    },
  }
}

const kWait = 15000

// ---- the checks ----

const facts = await (await originalFetch('/facts.json')).json()

async function checkCore() {
  equal(isTenquill(), true, 'isTenquill()')
  equal(await invoke('plugin:app|name'), 'tenquill', 'invoke plugin:app|name')
  await rejectsWith(invoke('plugin:opener|open_path', { path: facts.home }),
    'Command plugin:opener|open_path not allowed by ACL', 'a command the page is not granted',
    { className: 'NotAllowedError', code: 'NOT_ALLOWED' })
  await rejectsWith(invoke('plugin:window|activity_name'), 'Command activity_name not found', 'a granted command this platform lacks',
    { className: 'CommandNotFoundError', code: 'COMMAND_NOT_FOUND' })
  await rejectsWith(invoke('plugin:opener|open_url', {}), 'command open_url missing required key url', 'a missing argument',
    { className: 'InvalidArgsError', code: 'INVALID_ARGS' })
  await rejectsWith(invoke('plugin:opener|open_url', { url: 42 }), 'invalid args `url` for command `open_url`: expected a string',
    'a wrongly typed argument', { className: 'InvalidArgsError', code: 'INVALID_ARGS' })
  await rejectsWith(invoke('plugin:window|title', { label: ['main'] }), 'invalid args `label` for command `title`: expected a string',
    'a wrongly typed label', { className: 'InvalidArgsError', code: 'INVALID_ARGS' })
  await rejectsWith(invoke('plugin:global-shortcut|register', { shortcuts: ['Ctrl+J'], handler: '__CHANNEL__:x' }),
    'invalid args `handler` for command `register`: invalid channel ID', 'a malformed channel argument')
  const id = core.transformCallback(() => {})
  truthy(Number.isInteger(id), 'transformCallback gives an integer identifier')
  core.unregisterCallback(id)
  const made = await image.Image.new([1, 2, 3, 4], 1, 1)
  const resource = new core.Resource(made.rid)
  await resource.close()
  await rejectsWith(made.size(), `The resource id ${made.rid} is invalid.`, 'an image after Resource.close')
  equal(core.errorMessage('text'), 'text', 'errorMessage of a string')
}

async function checkEvent() {
  const seen = collector()
  const unlisten = await event.listen('e2e-ping', (e) => seen.push(e))
  const viewOnly = collector()
  const stopView = await event.listen('e2e-ping', (e) => viewOnly.push(e), { target: { kind: 'Webview', label: 'elsewhere' } })
  const once = collector()
  await event.once('e2e-ping', (e) => once.push(e))

  await event.emit('e2e-ping', { n: 1 })
  await event.emitTo({ kind: 'Window', label: 'main' }, 'e2e-ping', { n: 2 })
  await event.emitTo('main', 'e2e-ping', { n: 3 })
  const delivered = await seen.count(3, kWait, 'three e2e-ping events')
  equal(delivered.map((e) => [e.event, e.payload]), [['e2e-ping', { n: 1 }], ['e2e-ping', { n: 2 }], ['e2e-ping', { n: 3 }]],
    'what the Any listener received')
  equal(once.items.map((e) => e.payload), [{ n: 1 }], 'what the once listener received')
  // A plain emit reaches every listener; emits aimed at the window miss a web view listener of another label.
  equal(viewOnly.items.map((e) => e.payload), [{ n: 1 }], 'what the listener of web view "elsewhere" received')
  await stopView()

  await unlisten()
  const after = collector()
  const stopAfter = await event.listen('e2e-ping', (e) => after.push(e))
  await event.emit('e2e-ping', { n: 4 })
  await after.count(1, kWait, 'the event after unlisten')
  equal(seen.items.length, 3, 'events delivered to an unlistened handler')
  await stopAfter()

  await rejectsWith(event.emit('bad name!'),
    'invalid args `event` for command `emit`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.',
    'an event name with a space')
}

async function checkWindow() {
  const current = shellWindow.getCurrentWindow()
  equal(current.label, 'main', 'label')
  equal(await current.title(), 'tenquill', 'title')
  const inner = await current.innerSize()
  truthy(inner instanceof shellWindow.PhysicalSize, 'innerSize is a PhysicalSize')
  equal([inner.width, inner.height], [1280, 860], 'innerSize')
  const outer = await current.outerSize()
  truthy(outer.width >= inner.width && outer.height >= inner.height, `outerSize ${outer.width}x${outer.height} holds the inner size`)
  equal(await current.scaleFactor(), 1, 'scaleFactor')
  const flags = {
    isVisible: true, isMinimized: false, isFullscreen: false, isMaximized: false, isResizable: true,
    isDecorated: true, isAlwaysOnTop: false, isEnabled: true, isClosable: true,
  }
  for (const [getter, expected] of Object.entries(flags)) equal(await current[getter](), expected, getter)
  for (const getter of ['isFocused', 'isMaximizable', 'isMinimizable']) {
    equal(typeof (await current[getter]()), 'boolean', `${getter} gives a boolean`)
  }
  const theme = await current.theme()
  truthy(theme === 'light' || theme === 'dark', `theme ${JSON.stringify(theme)}`)
  const position = await current.innerPosition()
  truthy(Number.isInteger(position.x) && Number.isInteger(position.y), 'innerPosition has integer coordinates')
  const cursor = await current.cursorPosition()
  truthy(typeof cursor.x === 'number' && typeof cursor.y === 'number', 'cursorPosition has numbers')

  const monitor = await current.currentMonitor()
  truthy(monitor !== null, 'currentMonitor is a monitor')
  equal([monitor.size.width, monitor.size.height, monitor.position.x, monitor.position.y, monitor.scaleFactor],
    [facts.screen.width, facts.screen.height, 0, 0, 1], 'currentMonitor size, position and scale')
  truthy(monitor.name === null || typeof monitor.name === 'string', 'monitor name is a text or null')
  truthy(monitor.workArea.size.width <= monitor.size.width, 'the work area lies within the monitor')
  equal((await current.primaryMonitor())?.size.width, facts.screen.width, 'primaryMonitor width')
  equal((await current.availableMonitors()).length, 1, 'availableMonitors count')
  truthy((await current.monitorFromPoint(10, 10)) !== null, 'monitorFromPoint inside the screen')
  equal(await current.monitorFromPoint(-5000, -5000), null, 'monitorFromPoint outside every screen')
  equal((await shellWindow.getAllWindows()).map((w) => w.label), ['main'], 'getAllWindows')
  await rejectsWith(new shellWindow.Window('nowhere').title(), 'window not found', 'a window label that names nothing',
    { className: 'CommandFailedError', code: 'COMMAND_FAILED' })
  await rejectsWith(current.sceneIdentifier(), 'Command scene_identifier not found', 'sceneIdentifier')
  return `${monitor.name ?? 'unnamed'} monitor, ${theme} theme`
}

async function checkWebview() {
  const current = webview.getCurrentWebview()
  equal(current.label, 'main', 'label')
  equal(current.window.label, 'main', 'window label')
  const size = await current.size()
  equal([size.width, size.height], [1280, 860], 'size')
  const position = await current.position()
  equal([position.x, position.y], [0, 0], 'position')
  equal((await webview.getAllWebviews()).map((v) => [v.label, v.window.label]), [['main', 'main']], 'getAllWebviews')
  await rejectsWith(new webview.Webview('nowhere').size(), 'webview not found', 'a web view label that names nothing')
  await rejectsWith(current.toggleDevtools(), 'Command internal_toggle_devtools not found', 'toggleDevtools')
}

async function checkApp() {
  const [name, version, identifier, shellVersion, bundleType, multiple] = await Promise.all([
    app.getName(), app.getVersion(), app.getIdentifier(), app.getShellVersion(), app.getBundleType(),
    app.supportsMultipleWindows(),
  ])
  equal([name, version, identifier, bundleType, multiple], ['tenquill', '0.1.0', 'app.tenquill.desktop', null, true],
    'name, version, identifier, bundle type, multiple windows')
  truthy(/^\d+\.\d+\.\d+$/.test(shellVersion), `shell version ${JSON.stringify(shellVersion)} is major.minor.patch`)
  return `shell ${shellVersion}`
}

async function checkPath() {
  equal(await path.join('/a', 'b', '../c'), '/a/c', 'join')
  equal(await path.join(), '.', 'join of nothing')
  equal(await path.normalize('/a//b/./c/..'), '/a/b', 'normalize')
  equal(await path.basename('/notes/today.md', '.md'), 'today', 'basename with an extension')
  equal(await path.dirname('/notes/today.md'), '/notes', 'dirname')
  equal(await path.extname('today.md'), '.md', 'extname')
  equal(await path.extname('.profile'), '', 'extname of a leading dot only')
  equal(await path.isAbsolute('notes'), false, 'isAbsolute')
  equal(await path.resolve('/tmp', 'a', '..', 'b'), '/tmp/b', 'resolve')
  equal([path.sep(), path.delimiter()], ['/', ':'], 'sep and delimiter')
  equal(await path.homeDir(), facts.home, 'homeDir')
  equal(await path.appDataDir(), `${facts.home}/.local/share/app.tenquill.desktop`, 'appDataDir')
  equal(await path.resolveDirectory(path.BaseDirectory.AppLog, 'today.log'),
    `${facts.home}/.local/share/app.tenquill.desktop/logs/today.log`, 'resolveDirectory of the app log folder')
  equal(await path.runtimeDir(), facts.runtimeDir, 'runtimeDir')
  await rejectsWith(path.resolveDirectory(99),
    'invalid args `directory` for command `resolve_directory`: unknown base directory 99', 'an unknown base directory')
}

async function checkImage() {
  const pixels = Uint8Array.from([255, 0, 0, 255, 0, 0, 255, 128])
  const picture = await image.Image.new(pixels, 2, 1)
  const size = await picture.size()
  equal([size.width, size.height], [2, 1], 'size')
  equal([...(await picture.rgba())], [...pixels], 'rgba')
  await rejectsWith(image.Image.new([1, 2, 3, 4], 2, 1),
    'invalid image data: 4 bytes of RGBA for a 2x1 image, which needs 8', 'too few bytes')
  await rejectsWith(image.Image.new([], 0, 1), 'invalid image size: 0x1', 'a zero side')
  await rejectsWith(image.Image.fromBytes([137, 80, 78, 71]), 'decoding images from bytes is not supported by this build', 'fromBytes')
  await rejectsWith(image.Image.fromPath('/tmp/icon.png'), 'decoding images from a path is not supported by this build', 'fromPath')
  await picture.close()
  await rejectsWith(picture.size(), `The resource id ${picture.rid} is invalid.`, 'a closed image')
}

// The menu and tray checks share what they build: the tray shows the menu, and the
// harness clicks its items over the bus.
const activations = collector()
let trayMenu
let openItem
let pinnedItem

async function checkMenu() {
  openItem = await menu.MenuItem.new({ id: 'e2e-open', text: 'Open', accelerator: 'CmdOrCtrl+O', action: (id) => activations.push(id) })
  pinnedItem = await menu.CheckMenuItem.new({ id: 'e2e-pinned', text: 'Pinned', checked: false, action: (id) => activations.push(id) })
  const separator = await menu.PredefinedMenuItem.new({ item: 'Separator' })
  const nested = await menu.MenuItem.new({ id: 'e2e-nested', text: 'Nested' })
  const more = await menu.Submenu.new({ id: 'e2e-more', text: 'More', items: [nested] })
  trayMenu = await menu.Menu.new({ id: 'e2e-menu', items: [openItem, pinnedItem, separator, more] })

  const listed = await trayMenu.items()
  equal(listed.map((item) => [item.id, item.kind]),
    [['e2e-open', 'MenuItem'], ['e2e-pinned', 'Check'], [separator.id, 'Predefined'], ['e2e-more', 'Submenu']], 'items')
  truthy(listed[0] === openItem && listed[3] === more, 'items gives back the page\'s own objects')
  equal((await trayMenu.get('e2e-pinned'))?.id, 'e2e-pinned', 'get by id')
  equal(await trayMenu.get('nothing'), null, 'get of an unknown id')
  equal(await openItem.text(), 'Open', 'text')
  equal(await more.text(), 'More', 'submenu text')
  equal(await openItem.isEnabled(), true, 'isEnabled')
  equal(await pinnedItem.isChecked(), false, 'isChecked')
  equal((await more.items()).map((item) => item.id), ['e2e-nested'], 'submenu items')
  await rejectsWith(menu.PredefinedMenuItem.new({ item: 'Bogus' }),
    'invalid args `options` for command `new`: unknown predefined menu item "Bogus"', 'an unknown predefined item')
  await rejectsWith(menu.Menu.new({ items: [trayMenu] }),
    'invalid args `items` for command `new`: a menu cannot be an item; use a submenu', 'a menu as an item')
  const spare = await menu.MenuItem.new({ text: 'Spare' })
  await spare.close()
  await rejectsWith(spare.text(), `The resource id ${spare.rid} is invalid.`, 'a closed item')
}

async function checkMenuChanges() {
  const item = await menu.MenuItem.new({ id: 'e2e-change', text: 'Before' })
  await item.setText('After')
  equal(await item.text(), 'After', 'text after setText')
  await item.setEnabled(false)
  equal(await item.isEnabled(), false, 'isEnabled after setEnabled')
}

async function checkMenuPopup() {
  const popup = await menu.Menu.new({ items: [await menu.MenuItem.new({ text: 'Popped' })] })
  await popup.popup(new shellWindow.LogicalPosition(40, 40))
}

let pageTray
let trayEvents = collector()

async function checkTrayCreated() {
  pageTray = await tray.TrayIcon.new({ id: 'e2e-tray', tooltip: 'e2e tray', menu: trayMenu, action: (e) => trayEvents.push(e) })
  equal(pageTray.id, 'e2e-tray', 'id')
  truthy((await tray.TrayIcon.getById('e2e-tray')) !== null, 'getById of the page\'s icon')
  truthy((await tray.TrayIcon.getById('main-tray')) !== null, 'getById of the shell\'s own icon')
  equal(await tray.TrayIcon.getById('nothing'), null, 'getById of an unknown id')
  await rejectsWith(tray.TrayIcon.new({ id: 'e2e-tray' }),
    'tray icon error: a tray icon with the id `e2e-tray` already exists', 'a second icon with the same id')
}

async function checkTrayChanges() {
  const icon = await image.Image.new(new Uint8Array(16 * 16 * 4).fill(200), 16, 16)
  await pageTray.setTooltip('e2e tray, changed')
  await pageTray.setIcon(icon)
  await pageTray.setTitle('3')
}

// Channel messages around the direct-delivery threshold: a menu item's activation sends
// its id as a JSON string, so an id of 8189 characters makes an 8191-byte message
// (written into a statement) and one of 8190 an 8192-byte message (handed to the page as
// text it parses, nothing parked).
const kDirectId = 'd'.repeat(8189)
const kLargeId = 'f'.repeat(8190)
const channelMessages = collector()
let channelTray

async function prepareChannelTray() {
  const channel = new Channel((id) => channelMessages.push(id))
  const [rid, id] = await invoke('plugin:menu|new', {
    kind: 'Menu',
    options: { items: [{ id: kDirectId, text: 'Direct' }, { id: kLargeId, text: 'Large' }, { id: 'small', text: 'Small' }] },
    handler: channel,
  })
  channelTray = await tray.TrayIcon.new({ id: 'e2e-channel', tooltip: 'e2e channel', menu: new menu.Menu(rid, id) })
}

async function checkChannel(fetchesBefore) {
  const received = await channelMessages.count(3, kWait, 'three channel messages')
  equal(received.map((id) => `${id[0]}x${id.length}`), ['dx8189', 'fx8190', 'sx5'], 'messages in sending order')
  equal(received[0] === kDirectId && received[1] === kLargeId, true, 'message contents')
  equal(channelFetches - fetchesBefore, 0, 'channel fetches (none: no JSON message is parked)')
}

async function checkTrayAndMenuActivation() {
  const got = await activations.count(2, kWait, 'the Open and Pinned activations')
  equal(got, ['e2e-open', 'e2e-pinned'], 'item actions called with their ids')
  equal(await pinnedItem.isChecked(), true, 'a check item is checked after its activation')
}

async function checkAutostartEnabled() {
  equal(await autostart.isEnabled(), false, 'isEnabled before enable')
  await autostart.disable() // disabling what is off is no error
  await autostart.enable()
  equal(await autostart.isEnabled(), true, 'isEnabled after enable')
}

async function checkAutostartDisabled() {
  await autostart.disable()
  equal(await autostart.isEnabled(), false, 'isEnabled after disable')
}

async function checkOpener() {
  await opener.openUrl('https://example.org/docs?q=1#top')
  await opener.openUrl(new URL('mailto:hello@example.org'))
  await rejectsWith(opener.openUrl('ftp://example.com/file'), 'Not allowed to open url ftp://example.com/file', 'an ftp address')
  await rejectsWith(opener.openUrl('javascript:alert(1)'), 'Not allowed to open url javascript:alert(1)', 'a script address')
  await rejectsWith(opener.openUrl('https://example.org/', 'firefox'), 'Not allowed to open url https://example.org/ with firefox',
    'an address with an application')
  await opener.revealItemInDir(facts.revealPath)
  await rejectsWith(opener.revealItemInDir(facts.missingPath), 'No such file or directory', 'a path that does not exist')
}

async function checkDeepLinkCurrent() {
  equal(await deepLink.getCurrent(), [facts.launchUrl], 'getCurrent after a launch with a link')
}

const callbacks = collector()

async function checkDeepLinkOnOpenUrl() {
  // The desktop backend delivers links only at launch, before the page exists; the
  // announcement is emitted here instead, and the shell's own relay hears it too.
  const urls = collector()
  const stop = await deepLink.onOpenUrl((list) => urls.push(list))
  await event.emit(deepLink.NEW_URL_EVENT, ['tenquill://e2e/announced'])
  equal((await urls.count(1, kWait, 'the announcement'))[0], ['tenquill://e2e/announced'], 'onOpenUrl handler argument')
  equal((await callbacks.count(1, kWait, 'the relayed callback'))[0], 'tenquill://e2e/announced', 'the relay\'s oauth callback')
  await stop()
}

async function checkOauth() {
  const got = await callbacks.count(2, kWait, 'the callback of the second launch')
  equal(got[1], facts.callbackUrl, 'onCallback handler argument, byte for byte')
}

const presses = collector()

async function checkGlobalShortcut() {
  const got = await presses.count(2, kWait, 'the press and release of Ctrl+Shift+K')
  const expected = { shortcut: 'shift+control+KeyK', id: 0x0208001d }
  equal(got, [{ ...expected, state: 'Pressed' }, { ...expected, state: 'Released' }], 'shortcut events')
  await rejectsWith(globalShortcut.register('Ctrl+F21', () => {}), 'Unable to register hotkey: Unknown scancode for F21', 'F21')
  await rejectsWith(globalShortcut.register('K+Ctrl', () => {}),
    'Invalid hotkey format: "K+Ctrl", an hotkey should have the modifiers first and only one main key, for example: "Shift + Alt + K"',
    'a modifier after the key')
  await rejectsWith(invoke('plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+Shift+K' }),
    'Command plugin:global-shortcut|is_registered not allowed by ACL', 'is_registered')
  await globalShortcut.unregister('Control+Shift+K')
  await globalShortcut.unregister('Alt+F9') // never registered: no error
}

// ---- the run ----

await check('core', checkCore)
await check('event', checkEvent)
await check('window', checkWindow)
await check('webview', checkWebview)
await check('app', checkApp)
await check('path', checkPath)
await check('image', checkImage)
await check('deepLink.getCurrent', checkDeepLinkCurrent)
const stopCallbacks = await oauth.onCallback((url) => callbacks.push(url))
await check('deepLink.onOpenUrl', checkDeepLinkOnOpenUrl)
await check('opener', checkOpener)
await step('opener-called')

await check('autostart', checkAutostartEnabled)
await step('autostart-enabled')
await cue('autostart-inspected')
await check('autostart.disable', checkAutostartDisabled)
await step('autostart-disabled')

await check('menu', checkMenu)
await check('menu.changes', checkMenuChanges)
await check('menu.popup', checkMenuPopup)
// An open context menu holds the keyboard: the harness closes it before the shortcut press.
await step('popup-shown')
await cue('popup-closed')
await check('tray', checkTrayCreated)
await check('channel.setup', prepareChannelTray)
const fetchesBefore = channelFetches
await step('trays-ready')
await check('menu.activation', checkTrayAndMenuActivation)
await check('channel', () => checkChannel(fetchesBefore))
await check('tray.changes', checkTrayChanges)
await step('tray-changed')
await cue('tray-inspected')
await check('tray.remove', async () => {
  await tray.TrayIcon.removeById('e2e-tray')
  await tray.TrayIcon.removeById('e2e-tray') // already gone: no error
  await rejectsWith(pageTray.setTitle('gone'), `The resource id ${pageTray.rid} is invalid.`, 'the handle of a removed icon')
  await channelTray.close()
})
await step('trays-removed')

let registered = false
await check('globalShortcut.register', async () => {
  await globalShortcut.register('Control+Shift+K', (e) => presses.push(e))
  registered = true
})
await step('shortcut-registered', { registered })
if (registered) await check('globalShortcut', checkGlobalShortcut)

await step('oauth-listening')
await check('oauth', checkOauth)
await stopCallbacks()

await step('done')
