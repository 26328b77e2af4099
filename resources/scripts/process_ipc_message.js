// Encodes a value for the bridge: bytes travel as bytes, everything else as JSON text.
function processIpcMessage(message) {
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message)) {
    return { contentType: 'application/octet-stream', data: message }
  }
  if (Array.isArray(message) && message.every((value) => Number.isInteger(value) && value >= 0 && value <= 255)) {
    // A plain array of byte values becomes the bytes themselves, not its text form;
    // any other array travels as JSON rather than being truncated into bytes.
    return { contentType: 'application/octet-stream', data: Uint8Array.from(message) }
  }
  const data = JSON.stringify(message, (_key, value) => {
    // Most of a large payload is strings, numbers and the like: nothing to convert.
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
    if (typeof value === 'object' && value !== null && typeof value['__TENQUILL_TO_IPC_KEY__'] === 'function') {
      return value['__TENQUILL_TO_IPC_KEY__']()
    }
    return value
  })
  return { contentType: 'application/json', data }
}
