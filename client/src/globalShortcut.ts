// System-wide keyboard shortcuts registered by the page. Presses and releases arrive on a
// channel for as long as the shortcut stays registered (page reloads included, on the
// shell's side).

import { Channel, withShell } from './core.js'

export type ShortcutState = 'Pressed' | 'Released'

/** One press or release; `shortcut` is the shell's canonical text ("shift+super+KeyK"). */
export interface ShortcutEvent {
  shortcut: string
  id: number
  state: ShortcutState
}

export type ShortcutHandler = (event: ShortcutEvent) => void

// Argument shaping of the global shortcut service, in one place.
const commands = {
  register: (shortcuts: string[], handler: Channel<ShortcutEvent>) =>
    ['plugin:global-shortcut|register', { shortcuts, handler }] as const,
  unregister: (shortcuts: string[]) => ['plugin:global-shortcut|unregister', { shortcuts }] as const,
}

// The channel serving each shortcut as the page wrote it, so that unregistering forgets
// the page handler once no shortcut of its registration is left.
const channels = new Map<string, Channel<ShortcutEvent>>()

function release(shortcut: string): void {
  const channel = channels.get(shortcut)
  if (!channel) return
  channels.delete(shortcut)
  for (const other of channels.values()) if (other === channel) return
  channel.close()
}

function listOf(shortcuts: string | string[]): string[] {
  return typeof shortcuts === 'string' ? [shortcuts] : [...shortcuts]
}

/**
 * Registers one or more accelerators ("CommandOrControl+Shift+K") with one handler.
 * Every accelerator is parsed first: a parse error rejects the call and registers none.
 * Registration then goes in order; if the system refuses one, the call rejects with the
 * shell's text and those registered before it stay registered (and keep reaching
 * `handler`). Registering an accelerator again replaces its handler.
 */
export function register(shortcuts: string | string[], handler: ShortcutHandler): Promise<void> {
  return withShell(async (internals) => {
    const list = listOf(shortcuts)
    const channel = new Channel<ShortcutEvent>(handler)
    const [cmd, args] = commands.register(list, channel)
    try {
      await internals.invoke(cmd, args)
    } catch (failure) {
      // The shell does not say which shortcuts it kept, and a parse error changes nothing:
      // earlier handlers stay as they are, and this channel stays open for the others.
      for (const shortcut of list) if (!channels.has(shortcut)) channels.set(shortcut, channel)
      throw failure
    }
    for (const shortcut of list) {
      release(shortcut)
      channels.set(shortcut, channel)
    }
  })
}

/** Unregisters accelerators; one that was never registered is no error. */
export function unregister(shortcuts: string | string[]): Promise<void> {
  return withShell(async (internals) => {
    const list = listOf(shortcuts)
    const [cmd, args] = commands.unregister(list)
    await internals.invoke(cmd, args)
    for (const shortcut of list) release(shortcut)
  })
}
