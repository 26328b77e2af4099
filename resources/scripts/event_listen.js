// Statement template: records listener `id` of event `event` (its `target` an object
// literal, its handler the callback `handler`) in the page's listener table, the
// window's property `table`, making the table and the event's entry on first use.
(function () { const key = '__RAW_table__'; if (window[key] === undefined) { Object.defineProperty(window, key, { value: Object.create(null) }) } const table = window[key]; if (table['__RAW_event__'] === undefined) { Object.defineProperty(table, '__RAW_event__', { value: Object.create(null), configurable: true, enumerable: true }) } Object.defineProperty(table['__RAW_event__'], __RAW_id__, { value: { target: __RAW_target__, handlerId: __RAW_handler__ }, configurable: true, enumerable: true }) })()
