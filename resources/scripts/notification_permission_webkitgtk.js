// Notification permission as the page reads it, in every frame of a WebKitGTK web view
// whose hosted origin may notify from the start. The engine answers
// `Notification.requestPermission()` with "denied" when no user gesture is under way,
// even where `Notification.permission` is already "granted"; the standard answers the
// permission as it stands. And `navigator.permissions.query({name: "notifications"})`
// is asked of the shell with the top document's origin, so a frame of another origin
// would read the top document's answer: each document reads its own instead, granted
// only where the engine lets it notify (a request from anywhere else is refused). The
// shell asks the user about devices only and refuses every other kind outright, while
// the engine answers "prompt" for some of those it never asks about (geolocation among
// them): such an answer is "denied".
;(function () {
  const askedKinds = ['notifications', 'push', 'camera', 'microphone', 'display-capture', 'clipboard-read']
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
  const answered = (status, state) => {
    Object.defineProperty(status, 'state', { configurable: true, get: () => state })
    return status
  }
  const originalQuery = permissions.query
  Object.defineProperty(permissions, 'query', {
    configurable: true,
    writable: true,
    value: function query (descriptor) {
      const asked = Reflect.apply(originalQuery, permissions, arguments)
      const name = descriptor && descriptor.name
      if (name === 'notifications') {
        return asked.then((status) => answered(status, Notification.permission === 'granted' ? 'granted' : 'denied'))
      }
      if (askedKinds.includes(name)) return asked
      return asked.then((status) => (status.state === 'prompt' ? answered(status, 'denied') : status))
    }
  })
})()
