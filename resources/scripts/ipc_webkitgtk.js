// The WebKitGTK web view's message channel: a frozen `window.ipc` whose `postMessage`
// hands a text to the native message handler named "ipc". The engine's handler is
// taken once, at document start, so a page that later replaces `window.webkit` cannot
// redirect the channel.
;(() => {
  const handler = window.webkit.messageHandlers.ipc
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (message) => handler.postMessage(message),
    }),
  })
})()
