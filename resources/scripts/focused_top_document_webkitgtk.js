// Whether the keyboard focus is in the top document itself, not in a frame inside it.
// The clipboard is read only by the focused document; the engine does not tell the
// shell which frame asks, and a frame that has the focus is its parent's active
// element. Evaluated in the shell's own script world, where the page cannot replace
// the functions it uses.
;(function () {
  if (!document.hasFocus()) return false
  const active = document.activeElement
  return !(active instanceof HTMLIFrameElement || active instanceof HTMLFrameElement ||
    active instanceof HTMLObjectElement || active instanceof HTMLEmbedElement)
})()
