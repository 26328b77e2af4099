// Statement template: hands channel message number `index` to the channel's handler
// `callback`; `message` is the message as a script expression.
window.__TENQUILL_INTERNALS__.runCallback(__RAW_callback__, { message: __RAW_message__, index: __RAW_index__ })
