// The tenquill shell's client: one namespace per module, and the bridge basics at the top.
//
//   import { isTenquill, opener, shellWindow } from '@tenquill/shell'
//   if (isTenquill()) await opener.openUrl('https://tenquill.app/help')
//
// Each module is also importable on its own, e.g. '@tenquill/shell/event'.

export * as core from './core.js'
export * as event from './event.js'
export * as shellWindow from './window.js'
/** @deprecated Use `shellWindow`: this name hides the page's own `window`. Goes in the next version. */
export * as window from './window.js'
export * as webview from './webview.js'
export * as app from './app.js'
export * as path from './path.js'
export * as image from './image.js'
export * as menu from './menu.js'
export * as tray from './tray.js'
export * as autostart from './autostart.js'
export * as opener from './opener.js'
export * as deepLink from './deepLink.js'
export * as oauth from './oauth.js'
export * as globalShortcut from './globalShortcut.js'

export {
  Channel,
  CommandFailedError,
  CommandNotFoundError,
  InvalidArgsError,
  NotAllowedError,
  NotInShellError,
  Resource,
  ShellError,
  ShellErrorCode,
  errorMessage,
  invoke,
  isTenquill,
  transformCallback,
} from './core.js'
export type { InvokeArgs, InvokeOptions } from './core.js'
