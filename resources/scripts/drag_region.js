// Drag regions: a press on an element marked with the drag attribute moves the window,
// a double click does what a double click on the desktop's title bars does (toggles the
// maximized state, minimizes, or nothing). Where the desktop acts on the release
// (macOS), the action waits for it, so that moving the pointer away between press and
// release cancels it.
;(function () {
  const attribute = __TEMPLATE_drag_attribute__
  const doubleClickAction = __TEMPLATE_double_click_action__
  const doubleClickOnRelease = __TEMPLATE_double_click_on_release__
  const clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']
  const clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']

  function isClickable(element) {
    if (clickableTags.includes(element.tagName)) return true
    if (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') return true
    if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') return true
    return clickableRoles.includes(element.getAttribute('role'))
  }

  // Walks the event's composed path from the target outwards. "deep" marks a whole
  // subtree, "false" cuts it out; an empty value, "true" or any other value marks the
  // element itself only, so a press on one of its children is not a drag.
  function inDragRegion(event) {
    for (const element of event.composedPath()) {
      if (!(element instanceof HTMLElement)) continue
      const value = element.getAttribute(attribute)
      if (value === null) {
        if (isClickable(element)) return false
        continue
      }
      if (value === 'false') return false
      if (value === 'deep') return true
      return element === event.target
    }
    return false
  }

  function invoke(command) {
    // Not awaited: a refusal (start_dragging or minimize is not granted) only ends the promise.
    window.__TENQUILL_INTERNALS__.invoke('plugin:window|' + command).catch(function () {})
  }

  function doubleClick() {
    if (doubleClickAction === 'toggle_maximize') invoke('internal_toggle_maximize')
    else if (doubleClickAction === 'minimize') invoke('minimize')
  }

  let pressedAt = null // client coordinates of a double-click press that acts on its release

  document.addEventListener('mousedown', function (event) {
    pressedAt = null
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return
    if (!inDragRegion(event)) return
    if (event.detail === 2 && doubleClickOnRelease) {
      pressedAt = { x: event.clientX, y: event.clientY }
      return
    }
    event.preventDefault()
    event.stopImmediatePropagation()
    if (event.detail === 2) doubleClick()
    else invoke('start_dragging')
  })

  document.addEventListener('mouseup', function (event) {
    if (!doubleClickOnRelease) return
    const pressed = pressedAt
    pressedAt = null
    if (pressed === null || event.button !== 0 || event.detail !== 2) return
    if (event.clientX !== pressed.x || event.clientY !== pressed.y) return
    if (!inDragRegion(event)) return
    doubleClick()
  })
})()
