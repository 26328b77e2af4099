// A page opened in an ordinary browser: no shell globals. Every call rejects with the one
// clear error instead of failing on a missing global; synchronous helpers throw it.

import assert from 'node:assert/strict'
import { test } from 'node:test'

const shell = await import('../dist/index.js')
const { app, autostart, core, deepLink, event, globalShortcut, image, menu, oauth, opener, path, tray, webview, window } = shell

const expectedMessage = 'This page is not running inside the tenquill shell: the desktop bridge is unavailable'

const isNotInShell = (failure) => {
  assert.ok(failure instanceof shell.NotInShellError, `expected a NotInShellError, got ${failure}`)
  assert.ok(failure instanceof shell.ShellError && failure instanceof Error)
  assert.equal(failure.code, 'NOT_IN_SHELL')
  assert.equal(failure.message, expectedMessage)
  return true
}

const asyncCalls = [
  ['invoke', () => shell.invoke('plugin:app|version')],
  ['event.listen', () => event.listen('x', () => {})],
  ['event.once', () => event.once('x', () => {})],
  ['event.emit', () => event.emit('x', 1)],
  ['event.emitTo', () => event.emitTo('main', 'x')],
  ['window getter', () => window.getCurrentWindow().innerSize()],
  ['window listen', () => window.getCurrentWindow().onResized(() => {})],
  ['window.getAllWindows', () => window.getAllWindows()],
  ['webview size', () => webview.getCurrentWebview().size()],
  ['webview listen', () => webview.getCurrentWebview().listen('x', () => {})],
  ['app.getVersion', () => app.getVersion()],
  ['path.join', () => path.join('a', 'b')],
  ['path.homeDir', () => path.homeDir()],
  ['image.Image.new', () => image.Image.new([0, 0, 0, 0], 1, 1)],
  ['menu.Menu.new', () => menu.Menu.new()],
  ['menu.MenuItem.new with an action', () => menu.MenuItem.new({ text: 'Open', action: () => {} })],
  ['tray.TrayIcon.new', () => tray.TrayIcon.new({ tooltip: 'tenquill' })],
  ['resource close', () => new core.Resource(1).close()],
  ['autostart.enable', () => autostart.enable()],
  ['opener.openUrl', () => opener.openUrl('https://tenquill.app')],
  ['opener.revealItemInDir', () => opener.revealItemInDir('/tmp')],
  ['deepLink.getCurrent', () => deepLink.getCurrent()],
  ['deepLink.onOpenUrl', () => deepLink.onOpenUrl(() => {})],
  ['oauth.onCallback', () => oauth.onCallback(() => {})],
  ['globalShortcut.register', () => globalShortcut.register('Ctrl+K', () => {})],
  ['globalShortcut.unregister', () => globalShortcut.unregister('Ctrl+K')],
]

for (const [name, call] of asyncCalls) {
  test(`${name} rejects outside the shell`, async () => {
    let promise
    assert.doesNotThrow(() => (promise = call()), 'the call itself must not throw')
    await assert.rejects(promise, isNotInShell)
  })
}

const syncCalls = [
  ['transformCallback', () => shell.transformCallback(() => {})],
  ['new Channel', () => new shell.Channel()],
  ['convertFileSrc', () => core.convertFileSrc('/tmp/a.png')],
  ['window label', () => window.getCurrentWindow().label],
  ['path.sep', () => path.sep()],
]

for (const [name, call] of syncCalls) {
  test(`${name} throws the same error outside the shell`, () => {
    assert.throws(call, isNotInShell)
  })
}

test('isTenquill is false, and handles of the current window and web view can still be made', () => {
  assert.equal(shell.isTenquill(), false)
  assert.ok(window.getCurrentWindow() instanceof window.Window)
  assert.ok(webview.getCurrentWebview() instanceof webview.Webview)
})

test('a page that only claims the flag, without the bridge, is not inside the shell', async () => {
  globalThis.isTenquill = true
  try {
    assert.equal(shell.isTenquill(), false)
    await assert.rejects(app.getName(), isNotInShell)
  } finally {
    delete globalThis.isTenquill
  }
})
