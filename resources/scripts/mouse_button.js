// Statement template: dispatches a synthetic press or release (`type`) of an extra
// mouse button at the page point (`x`, `y`), then runs `navigation`, which may read
// `proceed`: whether the page let the event through.
(function () { const x = __RAW_x__, y = __RAW_y__; const target = document.elementFromPoint(x, y) || document; const event = new MouseEvent('__RAW_type__', { bubbles: true, cancelable: true, composed: true, button: __RAW_button__, buttons: __RAW_buttons__, detail: __RAW_detail__, clientX: x, clientY: y, screenX: __RAW_screen_x__, screenY: __RAW_screen_y__, ctrlKey: __RAW_ctrl__, shiftKey: __RAW_shift__, altKey: __RAW_alt__, metaKey: __RAW_meta__ }); const proceed = target.dispatchEvent(event); __RAW_navigation__ })()
