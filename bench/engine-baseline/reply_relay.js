// The relay through which the baseline's page reaches the engine's private handler
// with reply: in a script world of its own, in the top frame only, as the shell's relay
// runs, but one post for each call, the engine's path as a single call takes it. The
// page hands it a call as a cancelable event whose detail is the call's text; the relay
// takes the call by cancelling the event, posts it as one text, the origin of this
// document, a line break and the call, and hands the answer back as another event.
//
// The baseline calls this function with the handler's name and the two event names.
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
