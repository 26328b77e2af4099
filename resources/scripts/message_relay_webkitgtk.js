// The relay of the WebKitGTK web view's message channel. It runs in a script world of
// the shell's own, in the top frame only, where the channel's message handler is
// registered: the page's own world and every other frame cannot see the handler. The
// page's `window.ipc.postMessage` hands it a text as an event; the relay posts the
// origin of this document, a line break, the document's address, a line break and the
// text. Neither the origin nor the address can be changed by the page from its own
// world, and a serialised origin or address never holds a line break.
//
// The web view calls this function with the handler's name and the event's name.
;(function (handlerName, postEvent) {
  if (window !== window.top) return
  const handler = window.webkit.messageHandlers[handlerName]
  const location = window.location
  const origin = location.origin
  window.addEventListener(postEvent, (event) => {
    const text = event.detail
    if (typeof text !== 'string') return
    handler.postMessage(origin + '\n' + location.href + '\n' + text)
  })
})
