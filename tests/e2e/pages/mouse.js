// The mouse-button pages: each reports when it is shown (also from the back-forward
// cache) and every mousedown and mouseup that reaches it, numbered across the pages of
// the tab so that the harness can restore the order the reports were made in. With
// `cancelFirstBack` the page cancels the first mouseup of the back button it sees.
window.mousePage = (name, { cancelFirstBack = false } = {}) => {
  const next = () => {
    const seq = Number(sessionStorage.getItem('seq') || 0)
    sessionStorage.setItem('seq', String(seq + 1))
    return seq
  }
  let cancelled = false
  window.addEventListener('pageshow', (event) => report('shown', { seq: next(), page: name, persisted: event.persisted }))
  for (const type of ['mousedown', 'mouseup']) {
    document.addEventListener(type, (event) => {
      if (type === 'mouseup' && event.button === 3 && cancelFirstBack && !cancelled) {
        cancelled = true
        event.preventDefault()
      }
      report('mouse', {
        seq: next(), page: name, type, button: event.button, buttons: event.buttons, detail: event.detail,
        clientX: event.clientX, clientY: event.clientY, screenX: event.screenX, screenY: event.screenY,
        ctrlKey: event.ctrlKey, shiftKey: event.shiftKey, altKey: event.altKey, metaKey: event.metaKey,
        target: event.target.id || event.target.nodeName, trusted: event.isTrusted, cancelled: event.defaultPrevented,
      })
    })
  }
}
