// The page half of the event bus: the dispatcher the shell calls for each delivery. It
// answers whether one of the listeners was there to take the event.
Object.defineProperty(window, __TEMPLATE_listeners_function__, {
  value: (eventData, ids) => {
    const table = window[__TEMPLATE_listeners_object__]
    const listeners = (table && table[eventData.event]) || []
    let taken = false
    for (const id of ids) {
      const listener = listeners[id]
      if (listener) {
        taken = true
        eventData.id = id
        // One listener that throws must not keep the others from their event.
        try {
          window.__TENQUILL_INTERNALS__.runCallback(listener.handlerId, eventData)
        } catch (failure) {
          console.error(failure)
        }
      }
    }
    return taken
  },
})
