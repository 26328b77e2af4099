// Statement template: hands event `event` with `payload` (a script expression) to the
// page's dispatcher, the function `dispatcher` of the window, for the listeners `ids`
// (an array literal). Its value is true when a listener took the event; a page without
// the dispatcher does nothing.
(function () { const dispatch = window['__RAW_dispatcher__']; return dispatch ? dispatch({ event: '__RAW_event__', payload: __RAW_payload__ }, __RAW_ids__) === true : false })()
