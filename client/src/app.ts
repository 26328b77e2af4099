// Facts about the application: its configured identity and the shell that hosts it.

import { invoke } from './core.js'

/** The application's version as configured ("0.1.0"). */
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}

/** The application's product name ("tenquill"). */
export function getName(): Promise<string> {
  return invoke<string>('plugin:app|name')
}

/** The application's bundle identifier ("app.tenquill.desktop"). */
export function getIdentifier(): Promise<string> {
  return invoke<string>('plugin:app|identifier')
}

/** The version of the desktop shell itself, major.minor.patch. */
export function getShellVersion(): Promise<string> {
  return invoke<string>('plugin:app|shell_version')
}

/** How the running application was packaged, as the shell names it; null when it cannot tell. */
export function getBundleType(): Promise<string | null> {
  return invoke<string | null>('plugin:app|bundle_type')
}

/** Whether the shell can host more than one window. */
export function supportsMultipleWindows(): Promise<boolean> {
  return invoke<boolean>('plugin:app|supports_multiple_windows')
}
