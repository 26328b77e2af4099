// Statement template: hands a reply to the page's callback `callback`; `value` is the
// reply as a script expression.
window.__TENQUILL_INTERNALS__.runCallback(__RAW_callback__, __RAW_value__)
