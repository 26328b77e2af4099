// The WebKitGTK web view's message channel: a frozen `window.ipc` whose `postMessage`
// hands a text to the channel's relay (message_relay_webkitgtk), which runs in a script
// world of the shell's own, in the top frame only, and posts it with the address of the
// document it runs in. The message handler lives in that world alone: no frame, and no
// script of the page, reaches it but through this document's relay. The event type and
// the dispatch are taken once, at document start, so a page that later replaces them
// cannot redirect the channel.
//
// The web view calls this function with the name of the event the relay listens for.
;(function (postEvent) {
  const CustomEventType = window.CustomEvent
  const dispatch = window.dispatchEvent.bind(window)
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (message) => {
        dispatch(new CustomEventType(postEvent, { detail: String(message) }))
      },
    }),
  })
})
