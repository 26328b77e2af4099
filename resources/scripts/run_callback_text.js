// Function body template: hands a reply to the page's callback `callback`, parsed from
// `value`, the function's argument of the reply's JSON text.
window.__TENQUILL_INTERNALS__.runCallback(__RAW_callback__, JSON.parse(value))
