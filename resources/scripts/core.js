// Reply handlers and the call entry point `invoke`.
;(function () {
  const internals = window.__TENQUILL_INTERNALS__
  const callbacks = new Map()

  // Random identifiers are drawn a batch at a time: every call takes two, and one draw
  // of many costs about what one draw of one does.
  const randomPool = new Uint32Array(64)
  let randomLeft = 0
  function drawIdentifier() {
    // Redraw on the rare collision, so that no pending handler is overwritten.
    let identifier
    do {
      if (randomLeft === 0) {
        window.crypto.getRandomValues(randomPool)
        randomLeft = randomPool.length
      }
      randomLeft -= 1
      identifier = randomPool[randomLeft]
    } while (callbacks.has(identifier))
    return identifier
  }

  function transformCallback(callback, once) {
    const identifier = drawIdentifier()
    callbacks.set(identifier, (data) => {
      if (once) unregisterCallback(identifier)
      return callback && callback(data)
    })
    return identifier
  }

  function unregisterCallback(identifier) {
    callbacks.delete(identifier)
  }

  function runCallback(identifier, data) {
    const callback = callbacks.get(identifier)
    if (callback) {
      callback(data)
    } else {
      console.warn(
        `[Tenquill] No callback exists for id ${identifier}. ` +
          'This can happen when the page was reloaded while a native operation was still running.'
      )
    }
  }

  function convertFileSrc(path, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(path)
  }

  const pending = []
  let polling = false
  function whenIpcReady(action) {
    if (internals.ipc) {
      action()
      return
    }
    pending.push(action)
    if (polling) return
    polling = true
    const timer = setInterval(() => {
      if (!internals.ipc) return
      clearInterval(timer)
      polling = false
      for (const queued of pending.splice(0)) queued()
    }, 50)
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      // The answer runs one of the two handlers, and each forgets both.
      const callback = drawIdentifier()
      callbacks.set(callback, (response) => {
        callbacks.delete(callback)
        callbacks.delete(error)
        resolve(response)
      })
      const error = drawIdentifier()
      callbacks.set(error, (failure) => {
        callbacks.delete(callback)
        callbacks.delete(error)
        reject(failure)
      })
      const message = { cmd, callback, error, payload, options }
      if (internals.ipc) {
        internals.ipc(message)
      } else {
        whenIpcReady(() => internals.ipc(message))
      }
    })
  }

  Object.defineProperty(internals, 'convertFileSrc', { value: convertFileSrc })
  Object.defineProperty(internals, 'transformCallback', { value: transformCallback })
  Object.defineProperty(internals, 'unregisterCallback', { value: unregisterCallback })
  Object.defineProperty(internals, 'runCallback', { value: runCallback })
  Object.defineProperty(internals, 'callbacks', { value: callbacks })
  Object.defineProperty(internals, 'invoke', { value: invoke })
})()
