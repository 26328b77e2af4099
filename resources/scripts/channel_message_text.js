// Function body template: hands channel message number `index` to the channel's handler
// `callback`, parsed from `message`, the function's argument of JSON text.
window.__TENQUILL_INTERNALS__.runCallback(__RAW_callback__, { message: JSON.parse(message), index: __RAW_index__ })
