// Notification permission as the page reads it, in every frame of a WebKitGTK web view
// whose hosted origin may notify from the start. The engine answers
// `Notification.requestPermission()` with "denied" when no user gesture is under way,
// even where `Notification.permission` is already "granted"; the standard answers the
// permission as it stands. And `navigator.permissions.query({name: "notifications"})`
// is asked of the shell with the top document's origin, so a frame of another origin
// would read the top document's answer: each document reads its own instead, granted
// only where the engine lets it notify (a request from anywhere else is refused).
;(function () {
  const Notification = window.Notification
  if (typeof Notification !== 'function') return
  const original = Notification.requestPermission
  Object.defineProperty(Notification, 'requestPermission', {
    configurable: true,
    writable: true,
    value: function requestPermission (callback) {
      if (Notification.permission !== 'granted') return Reflect.apply(original, Notification, arguments)
      const answer = Promise.resolve('granted')
      if (typeof callback === 'function') answer.then(callback)
      return answer
    }
  })
  const permissions = navigator.permissions
  if (!permissions || typeof permissions.query !== 'function') return
  const originalQuery = permissions.query
  Object.defineProperty(permissions, 'query', {
    configurable: true,
    writable: true,
    value: function query (descriptor) {
      const asked = Reflect.apply(originalQuery, permissions, arguments)
      if (!descriptor || descriptor.name !== 'notifications') return asked
      return asked.then((status) => {
        const state = Notification.permission === 'granted' ? 'granted' : 'denied'
        Object.defineProperty(status, 'state', { configurable: true, get: () => state })
        return status
      })
    }
  })
})()
