// Statement template: has the page fetch parked channel data `data_id` (too large to
// write into a statement) through the fetch command `command`, naming it in the
// header `header`, and hand it to the channel's handler `callback` as message `index`.
window.__TENQUILL_INTERNALS__.invoke('__RAW_command__', null, { headers: { '__RAW_header__': '__RAW_data_id__' } }).then((response) => window.__TENQUILL_INTERNALS__.runCallback(__RAW_callback__, { message: response, index: __RAW_index__ })).catch(console.error)
