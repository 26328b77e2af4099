// Printing goes through the shell, which decides whether the page may print.
window.print = function () {
  return window.__TENQUILL_INTERNALS__.invoke('plugin:webview|print')
}
