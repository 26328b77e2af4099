// Encodes a value for the bridge: bytes travel as bytes, everything else as JSON text.
(function () {
  const stringify = JSON.stringify
  const getPrototypeOf = Object.getPrototypeOf
  const keysOf = Object.keys
  const isArray = Array.isArray
  const ObjectPrototype = Object.prototype
  const ArrayPrototype = Array.prototype
  const TO_IPC_KEY = '__TENQUILL_TO_IPC_KEY__'

  function toIpcValue(_key, value) {
    if (typeof value !== 'object' || value === null) {
      return value
    }
    if (value instanceof Map) {
      return Object.fromEntries(value.entries())
    }
    if (value instanceof Uint8Array) {
      return Array.from(value)
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value))
    }
    if (typeof value[TO_IPC_KEY] === 'function') {
      return value[TO_IPC_KEY]()
    }
    return value
  }

  // Whether `value` is made of primitives, arrays and plain objects of this page's own
  // kinds alone, none with `toJSON` or the bridge's serialisation key, nested at most a
  // few thousand deep: data that `toIpcValue` returns unchanged throughout, so that its
  // text is the same without the replacer. A cycle ends at the depth bound and takes the
  // replacer, which refuses it as before.
  function isPlainData(value, depth) {
    if (typeof value !== 'object' || value === null) return true
    if (depth > 2000 || value.toJSON !== undefined || value[TO_IPC_KEY] !== undefined) return false
    const prototype = getPrototypeOf(value)
    if (isArray(value)) {
      if (prototype !== ArrayPrototype) return false
      for (let i = 0; i < value.length; i++) if (!isPlainData(value[i], depth + 1)) return false
      return true
    }
    if (prototype !== ObjectPrototype && prototype !== null) return false
    const keys = keysOf(value)
    for (let i = 0; i < keys.length; i++) if (!isPlainData(value[keys[i]], depth + 1)) return false
    return true
  }

  return function processIpcMessage(message) {
    if (message instanceof ArrayBuffer || ArrayBuffer.isView(message)) {
      return { contentType: 'application/octet-stream', data: message }
    }
    if (isArray(message) && message.every((value) => Number.isInteger(value) && value >= 0 && value <= 255)) {
      // A plain array of byte values becomes the bytes themselves, not its text form;
      // any other array travels as JSON rather than being truncated into bytes.
      return { contentType: 'application/octet-stream', data: Uint8Array.from(message) }
    }
    // The engine calls a replacer for every value and writes the text several times
    // slower with one, though it converts nothing in plain data: that goes without it.
    const data = isPlainData(message, 0) ? stringify(message) : stringify(message, toIpcValue)
    return { contentType: 'application/json', data }
  }
})()
