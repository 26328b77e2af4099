// Lets the page's client library forget a listener's handler.
Object.defineProperty(window, '__TENQUILL_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener: function (event, eventId) {
      const table = window[__TEMPLATE_listeners_object__]
      const listeners = table && table[event]
      const listener = listeners && listeners[eventId]
      if (listener) window.__TENQUILL_INTERNALS__.unregisterCallback(listener.handlerId)
    },
  }),
})
