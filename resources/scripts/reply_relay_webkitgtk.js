// The relay of the WebKitGTK web view's private reply channel. It runs in a script
// world of the shell's own, in the top frame only, where the handler with reply is
// registered: the page's own world cannot see the handler. The page hands it a call as
// a cancelable event whose detail is the call's text; the relay takes the call by
// cancelling the event and hands each answer back as another event.
//
// The calls the page makes in one turn travel together: the relay posts them as one
// text, the origin of this document, a line break, this document's token, a line break,
// and the calls separated by the record separator, which no JSON text holds (a text
// that holds it is not taken). The handler's reply holds the answers it had by the time
// it returned, separated the same way; answers that come later arrive through
// `lateAnswersName`, which the shell calls in this world with a token, and which hands
// them on only when the token is this document's: a page that reloads or navigates
// gets none of the answers owed to the document before it. A serialised origin never
// holds a line break. A call that gets no answer (refused before it ran, or sent from a
// document the web view has left) stays unanswered, as on every transport.
//
// The web view calls this function with the handler's name, the two event names, the
// name of the late answers' entry, the separator and the most calls a post may carry.
;(function (handlerName, callEvent, replyEvent, lateAnswersName, SEPARATOR, MAX_CALLS) {
  if (window !== window.top) return
  const handler = window.webkit.messageHandlers[handlerName]
  const origin = window.location.origin
  const CustomEventType = window.CustomEvent
  const dispatch = window.dispatchEvent.bind(window)
  // A post carries at most MAX_CALLS calls (the shell refuses more) and about this much text.
  const MAX_LENGTH = 1 << 20
  const token = Array.from(window.crypto.getRandomValues(new Uint32Array(4)), (n) =>
    n.toString(16).padStart(8, '0')
  ).join('')

  function handOn(answers) {
    if (typeof answers !== 'string' || answers === '') return
    for (const answer of answers.split(SEPARATOR)) dispatch(new CustomEventType(replyEvent, { detail: answer }))
  }
  Object.defineProperty(window, lateAnswersName, {
    value: (forToken, answers) => {
      if (forToken === token) handOn(answers)
    },
  })

  let calls = []
  let length = 0
  function post() {
    if (calls.length === 0) return
    const text = origin + '\n' + token + '\n' + calls.join(SEPARATOR)
    calls = []
    length = 0
    handler.postMessage(text).then(handOn, () => {})
  }

  window.addEventListener(callEvent, (event) => {
    const text = event.detail
    if (typeof text !== 'string' || text.includes(SEPARATOR)) return
    event.preventDefault()
    if (calls.length === 0) queueMicrotask(post)
    calls.push(text)
    length += text.length
    if (calls.length === MAX_CALLS || length >= MAX_LENGTH) post()
  })
})
