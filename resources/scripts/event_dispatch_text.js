// Function body template: hands event `event` to the page's dispatcher, the function
// `dispatcher` of the window, for the listeners `ids` (an array literal), its payload
// parsed from `payload`, the function's argument of JSON text. It returns true when a
// listener took the event; a page without the dispatcher does nothing.
const dispatch = window['__RAW_dispatcher__']; return dispatch ? dispatch({ event: '__RAW_event__', payload: JSON.parse(payload) }, __RAW_ids__) === true : false
