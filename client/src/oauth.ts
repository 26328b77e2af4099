// OAuth callbacks: every tenquill:// link the shell receives, from the operating system
// or from a second launch, is relayed to the page as one callback event.

import { listen, type UnlistenFn } from './event.js'

/** The event carrying one callback link as its payload. */
export const CALLBACK_EVENT = 'oauth://callback'

/** Calls `handler` with each callback link, for example "tenquill://auth?code=...". */
export function onCallback(handler: (url: string) => void): Promise<UnlistenFn> {
  return listen<string>(CALLBACK_EVENT, (event) => handler(event.payload))
}
