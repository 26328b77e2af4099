// Statement template: reports `message` (a string literal) on the page's console.
console.error(__RAW_message__)
