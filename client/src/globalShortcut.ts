// System-wide keyboard shortcuts registered by the page. Presses and releases arrive on a
// channel for as long as the shortcut stays registered (page reloads included, on the
// shell's side, until the reloaded page registers it again).

import { Channel, type InvokeArgs, withShell } from './core.js'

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

// The accelerators this library registered, as the page wrote them, kept for the life of
// the tab: the shell keeps a page's shortcuts when the page reloads, still sending to the
// channel of the page that is gone, so the reloaded page's library must let go of them
// before it can register them again. Where the page has no session storage, only this
// load's registrations are known.
const storageKey = 'tenquill.globalShortcut.registered'

function storage(): Storage | undefined {
  try {
    return globalThis.sessionStorage
  } catch {
    return undefined // storage refused to this page
  }
}

function remembered(): Set<string> {
  try {
    const kept: unknown = JSON.parse(storage()?.getItem(storageKey) ?? '[]')
    return new Set(Array.isArray(kept) ? kept.filter((s): s is string => typeof s === 'string') : [])
  } catch {
    return new Set()
  }
}

function remember(shortcuts: string[], registered: boolean): void {
  const kept = remembered()
  for (const shortcut of shortcuts) {
    if (registered) kept.add(shortcut)
    else kept.delete(shortcut)
  }
  try {
    storage()?.setItem(storageKey, JSON.stringify([...kept]))
  } catch {
    // full or refused: this load's registrations are still known through `channels`
  }
}

function release(shortcut: string): void {
  const channel = channels.get(shortcut)
  if (!channel) return
  channels.delete(shortcut)
  for (const other of channels.values()) if (other === channel) return
  channel.close()
}

// After a refused registration: gives this load's earlier registrations of `shortcuts`
// back to their own channels. One the shell will not take back (another program took
// it meanwhile, or the refused call kept it) is no longer this load's.
async function restore(invoke: (cmd: string, args: InvokeArgs) => Promise<unknown>, shortcuts: string[]): Promise<void> {
  const byChannel = new Map<Channel<ShortcutEvent>, string[]>()
  for (const shortcut of shortcuts) {
    const channel = channels.get(shortcut)
    if (channel) byChannel.set(channel, [...(byChannel.get(channel) ?? []), shortcut])
  }
  for (const [channel, list] of byChannel) {
    const [cmd, args] = commands.register(list, channel)
    try {
      await invoke(cmd, args)
    } catch {
      for (const shortcut of list) release(shortcut)
    }
  }
}

function listOf(shortcuts: string | string[]): string[] {
  return typeof shortcuts === 'string' ? [shortcuts] : [...shortcuts]
}

/**
 * Registers one or more accelerators ("CommandOrControl+Shift+K") with one handler.
 * Every accelerator is parsed first: a parse error rejects the call and registers none.
 * Registration then goes in order; if the system refuses one, the call rejects with the
 * shell's text and those registered before it stay registered (and keep reaching
 * `handler`). Registering an accelerator again replaces its handler, also after the page
 * was reloaded: the library first lets go of what it registered earlier in this tab.
 */
export function register(shortcuts: string | string[], handler: ShortcutHandler): Promise<void> {
  return withShell(async (internals) => {
    const list = listOf(shortcuts)
    const known = remembered()
    // The shell refuses a shortcut it holds already: what this library registered before
    // (in this load or an earlier one) is let go of first.
    const earlier = list.filter((shortcut) => channels.has(shortcut) || known.has(shortcut))
    if (earlier.length > 0) {
      const [unregisterCmd, unregisterArgs] = commands.unregister(earlier)
      await internals.invoke(unregisterCmd, unregisterArgs)
    }
    const channel = new Channel<ShortcutEvent>(handler)
    const [cmd, args] = commands.register(list, channel)
    try {
      await internals.invoke(cmd, args)
    } catch (failure) {
      await restore((cmd, args) => internals.invoke(cmd, args), earlier)
      // The shell does not say which shortcuts it kept, and a parse error changes nothing:
      // this channel stays open for those it may have kept, which count as registered so
      // that the next attempt lets go of them first (letting go of an unknown one is no error).
      for (const shortcut of list) if (!channels.has(shortcut)) channels.set(shortcut, channel)
      remember(list, true)
      throw failure
    }
    for (const shortcut of list) {
      release(shortcut)
      channels.set(shortcut, channel)
    }
    remember(list, true)
  })
}

/** Unregisters accelerators; one that was never registered is no error. */
export function unregister(shortcuts: string | string[]): Promise<void> {
  return withShell(async (internals) => {
    const list = listOf(shortcuts)
    const [cmd, args] = commands.unregister(list)
    await internals.invoke(cmd, args)
    for (const shortcut of list) release(shortcut)
    remember(list, false)
  })
}
