// Statement template: tells the channel's handler `callback` that no message follows
// number `index` - 1.
window.__TENQUILL_INTERNALS__.runCallback(__RAW_callback__, { end: true, index: __RAW_index__ })
