// Uses of the event types that must compile, resolved the way a bundler resolves the
// package: through its `exports` and their `types`.

import { event, shellWindow, webview, type ShellError } from '@tenquill/shell'
import { TenquillEvent, type ShellEvent, type ShellEventMap, type UnlistenFn } from '@tenquill/shell/event'

export async function typedListeners(controller: AbortController): Promise<UnlistenFn[]> {
  const { signal } = controller
  return [
    await event.listen('window://resized', (e) => void (e.payload.width + e.payload.height)),
    await event.listen(TenquillEvent.WINDOW_MOVED, (e) => void (e.payload.x + e.payload.y)),
    await event.listen('window://theme-changed', (e) => {
      const theme: 'light' | 'dark' = e.payload
      void theme
    }),
    await event.listen('window://scale-changed', (e) => void e.payload.size.width),
    await event.once('drag://drop', (e) => void e.payload.paths.map((p) => p.length)),
    await event.listen('drag://over', (e) => void e.payload.position.x),
    await event.listen('drag://leave', (e) => {
      const nothing: null = e.payload
      void nothing
    }),
    await event.listen('deep-link://new-url', (e) => void e.payload.map((url) => new URL(url))),
    await event.listen('oauth://callback', (e) => void new URL(e.payload), { signal }),
    // The page's own events: the caller names the payload, or gets `unknown`.
    await event.listen<{ noteId: number }>('note-saved', (e) => void e.payload.noteId, { signal }),
    await event.once('sync-requested', (e: ShellEvent<unknown>) => void e.id),
    await shellWindow.getCurrentWindow().listen('window://focus', (e) => void e.event, { signal }),
    await webview.getCurrentWebview().once('window://blur', () => {}),
  ]
}

export function branchOnCode(failure: ShellError): string {
  switch (failure.code) {
    case 'NOT_ALLOWED':
    case 'COMMAND_NOT_FOUND':
    case 'INVALID_ARGS':
    case 'COMMAND_FAILED':
    case 'NOT_IN_SHELL':
      return failure.message
  }
}

export type ThemePayload = ShellEventMap['window://theme-changed']
