// The relay of the WebKitGTK web view's private reply channel. It runs in a script
// world of the shell's own, in the top frame only, where the handler with reply is
// registered: the page's own world cannot see the handler. The page hands it a call as
// a cancelable event whose detail is the call's text; the relay takes the call by
// cancelling the event, posts it as one text, the origin of this document, a line
// break and the call, and hands the answer back as another event. A serialised origin
// never holds a line break. A call that gets no answer (refused before it ran, or
// sent from a document the web view has left) stays unanswered, as on every transport.
//
// The web view calls this function with the handler's name and the two event names.
;(function (handlerName, callEvent, replyEvent) {
  if (window !== window.top) return
  const handler = window.webkit.messageHandlers[handlerName]
  const origin = window.location.origin
  const CustomEventType = window.CustomEvent
  const dispatch = window.dispatchEvent.bind(window)

  window.addEventListener(callEvent, (event) => {
    const text = event.detail
    if (typeof text !== 'string') return
    event.preventDefault()
    handler.postMessage(origin + '\n' + text).then(
      (answer) => {
        if (typeof answer === 'string') dispatch(new CustomEventType(replyEvent, { detail: answer }))
      },
      () => {}
    )
  })
})
