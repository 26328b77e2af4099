// The example application's own script. It asks the page whether it runs inside the
// shell and shows what it finds; the feature panels wait for the bridge.
;(() => {
  const $ = (id) => document.getElementById(id)
  const internals = window.__TENQUILL_INTERNALS__
  const inside = window.isTenquill === true
  const metadata = internals && internals.metadata

  const presence = $('presence')
  presence.classList.remove('presence--unknown')
  presence.classList.add(inside ? 'presence--inside' : 'presence--outside')
  $('presence-text').textContent = inside ? 'Running inside tenquill' : 'Not inside the shell'

  $('hero-title').textContent = inside ? 'Hello from the desktop shell' : 'Not inside the shell'
  if (!inside) {
    $('hero-text').textContent =
      'The shell\'s page bridge was not found: this page runs in an ordinary browser tab, or in a shell ' +
      'build that injects no page scripts. Start it with scripts/run.sh to see it hosted.'
  }
  const label = (value) => (typeof value === 'string' && value ? value : '—')
  $('window-label').textContent = label(metadata && metadata.currentWindow && metadata.currentWindow.label)
  $('webview-label').textContent = label(metadata && metadata.currentWebview && metadata.currentWebview.label)
  $('page-address').textContent = location.host
  $('autostart-state').textContent = inside ? 'Off' : 'Needs the shell'

  const started = Date.now()
  const tick = () => {
    const seconds = Math.round((Date.now() - started) / 1000)
    $('uptime').textContent = seconds < 60 ? `${seconds} s` : `${Math.floor(seconds / 60)} min ${seconds % 60} s`
  }
  setInterval(tick, 1000)

  // Tells the local server that the page, its images included, has loaded and painted
  // (the run command waits for it before it takes a screenshot).
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => fetch('/loaded', { method: 'POST' }).catch(() => {})))
  if (document.readyState === 'complete') painted()
  else window.addEventListener('load', painted, { once: true })
})()
