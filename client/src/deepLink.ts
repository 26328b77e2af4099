// Links of the shell's own URL scheme (tenquill://) that reach the running shell.

import { invoke } from './core.js'
import { listen, type UnlistenFn } from './event.js'

/** The event announcing each delivery of links; its payload is the array of URLs. */
export const NEW_URL_EVENT = 'deep-link://new-url'

/** The links of the most recent delivery, or null when none has arrived yet. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>('plugin:deep-link|get_current')
}

/** Calls `handler` with the URLs of every later delivery, in delivery order. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(NEW_URL_EVENT, (event) => handler(event.payload))
}
