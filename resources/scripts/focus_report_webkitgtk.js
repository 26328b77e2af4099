// Tells the web view whether the keyboard focus is in the top document itself, not in
// a frame inside it, whenever that changes. The clipboard is read only by the focused
// document, the engine does not tell the shell which frame asks, and while a read waits
// for the shell's answer the web process runs no script: the shell must know before
// the request comes. A frame that has the focus is its parent's active element.
//
// It runs in the shell's own script world, in the top frame only, where the page cannot
// replace the functions it uses; the web view calls it with the handler's name.
;(function (handlerName) {
  if (window !== window.top) return
  const handler = window.webkit.messageHandlers[handlerName]
  const frames = [HTMLIFrameElement, HTMLFrameElement, HTMLObjectElement, HTMLEmbedElement]
  let told
  const tell = () => {
    const active = document.activeElement
    const top = document.hasFocus() && !frames.some((type) => active instanceof type)
    if (top === told) return
    told = top
    handler.postMessage(top)
  }
  // While focus moves the state can be between two elements: told again once it settled.
  const changed = () => {
    tell()
    setTimeout(tell, 0)
  }
  for (const type of ['focus', 'blur', 'focusin', 'focusout', 'mousedown']) window.addEventListener(type, changed, true)
  document.addEventListener('DOMContentLoaded', changed)
  // A document back from the back-forward cache was committed anew: it tells again.
  window.addEventListener('pageshow', () => {
    told = undefined
    changed()
  })
  changed()
})
