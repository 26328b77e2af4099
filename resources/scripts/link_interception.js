// Opens links that are meant to leave the window (target "_blank", or a click with Ctrl
// or Shift held) in the user's own applications through the opener, instead of in the
// shell's window. Command (Meta) and Alt clicks keep the web view's own handling.
;(function () {
  const openableProtocols = ['http:', 'https:', 'mailto:', 'tel:']

  function anchorOf(event) {
    for (const target of event.composedPath()) {
      if (target instanceof Node && target.nodeName.toUpperCase() === 'A') return target
    }
    return null
  }

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return
    const anchor = anchorOf(event)
    if (!anchor || !anchor.href) return
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return
    let url
    try {
      url = new URL(anchor.href)
    } catch {
      return // an SVG anchor's animated href, or an address that does not parse
    }
    if (!openableProtocols.includes(url.protocol)) return
    event.preventDefault()
    window.__TENQUILL_INTERNALS__
      .invoke('plugin:opener|open_url', { url: url.href })
      // A refused or failed open simply does nothing: the click was already taken.
      .catch(() => {})
  })
})()
