// Counts its loads in the session, writes a console marker on each (line 5 of this
// file), and on the first an uncaught error and an unhandled rejection; reports its
// keys, its height when it changes, and what internal_toggle_devtools answered.
const loads = Number(sessionStorage.getItem('loads') || '0') + 1; sessionStorage.setItem('loads', String(loads))
console.log('developer-marker load', loads, { nested: [1, 2] })
if (loads === 1) {
  setTimeout(() => { throw new Error('developer-marker thrown') }, 0)
  Promise.reject(new Error('developer-marker rejected'))
}
window.addEventListener('keydown', (event) => report('key', { loads, key: event.key, ctrl: event.ctrlKey }))
window.addEventListener('resize', () => report('resize', { loads, height: window.innerHeight }))
const height = window.innerHeight
window.__TENQUILL_INTERNALS__.invoke('plugin:webview|internal_toggle_devtools').then(
  (value) => report('loaded', { loads, height, toggle: { resolved: value === undefined ? null : value } }),
  (error) => report('loaded', { loads, height, toggle: { rejected: String(error) } }))
