// Uses the event types must refuse: each marked line has to be a type error, or the
// compiler fails on the unused directive.

import { event, shellWindow, webview, type ShellError } from '@tenquill/shell'
import type { ShellEvent } from '@tenquill/shell/event'

export async function wronglyTyped(): Promise<void> {
  // @ts-expect-error a resize carries a size, not a text
  await event.listen('window://resized', (e) => void e.payload.toUpperCase())
  // @ts-expect-error a handler annotated with another payload does not redefine it
  await event.listen('oauth://callback', (e: ShellEvent<number>) => void e.payload.toFixed())
  // @ts-expect-error the theme is "light" or "dark"
  await event.once('window://theme-changed', (e) => void (e.payload === 'sepia'))
  // @ts-expect-error a leave has no paths
  await event.listen('drag://leave', (e) => void e.payload.paths)
  // @ts-expect-error deep links arrive as an array of URLs
  await event.listen('deep-link://new-url', (e) => void e.payload.startsWith('tenquill:'))
  // @ts-expect-error an event of the page's own is `unknown` until the caller names its payload
  await event.listen('note-saved', (e) => void e.payload.noteId)
  // @ts-expect-error a window's listener is typed the same way
  await shellWindow.getCurrentWindow().listen('window://moved', (e) => void e.payload.width)
  // @ts-expect-error the signal is an AbortSignal
  await event.listen('window://focus', () => {}, { signal: true })
}

export function unknownCode(failure: ShellError): boolean {
  // @ts-expect-error codes are a closed set
  return failure.code === 'TIMEOUT'
}

export async function wronglyTypedOnAWebview(view: ReturnType<typeof webview.getCurrentWebview>): Promise<void> {
  // @ts-expect-error an annotated handler does not redefine a shell event's payload here either
  await view.listen('window://resized', (e: ShellEvent<string>) => void e.payload.length)
}
