// Statement template: hands channel message number `index`, bytes given as an array
// literal of their values, to the channel's handler `callback` as an ArrayBuffer.
window.__TENQUILL_INTERNALS__.runCallback(__RAW_callback__, { message: new Uint8Array(__RAW_bytes__).buffer, index: __RAW_index__ })
