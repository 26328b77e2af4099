// Launching the shell when the user logs in.

import { invoke } from './core.js'

/** Starts the shell at the user's next logins. */
export async function enable(): Promise<void> {
  await invoke<null>('plugin:autostart|enable')
}

/** Stops starting the shell at login; succeeds when it was not enabled. */
export async function disable(): Promise<void> {
  await invoke<null>('plugin:autostart|disable')
}

/** Whether the shell starts at login. */
export function isEnabled(): Promise<boolean> {
  return invoke<boolean>('plugin:autostart|is_enabled')
}
