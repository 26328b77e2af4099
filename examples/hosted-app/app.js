// The example application's own script. It loads the shell's client library (served by
// serve.py from client/dist under vendor/), asks whether it runs inside the shell and
// fills one panel per feature. In an ordinary browser every panel says that it needs the
// shell instead of failing.

const $ = (id) => document.getElementById(id)
const kClientPath = './vendor/tenquill-shell/index.js'

const started = Date.now()
setInterval(() => {
  const seconds = Math.round((Date.now() - started) / 1000)
  $('uptime').textContent = seconds < 60 ? `${seconds} s` : `${Math.floor(seconds / 60)} min ${seconds % 60} s`
}, 1000)
$('page-address').textContent = location.host || 'file'

// ---- small view helpers ----

function time() {
  return new Date().toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' })
}

// Adds an entry at the top of a log list, keeping the last few.
function logEntry(listId, text, tone = '') {
  const list = $(listId)
  list.querySelector('.empty')?.remove()
  const item = document.createElement('li')
  if (tone) item.className = `tone--${tone}`
  const when = document.createElement('time')
  when.textContent = time()
  const what = document.createElement('span')
  what.textContent = text
  item.append(when, what)
  list.prepend(item)
  while (list.children.length > 4) list.lastElementChild.remove()
}

function setText(id, text) {
  $(id).textContent = text
}

function setPresence(state, text) {
  const presence = $('presence')
  presence.classList.remove('presence--unknown', 'presence--inside', 'presence--outside')
  presence.classList.add(`presence--${state}`)
  setText('presence-text', text)
  document.body.classList.replace('state--checking', `state--${state}`)
}

// ---- the panels ----

async function deepLinkPanel(shell) {
  const { deepLink, oauth } = shell
  await deepLink.onOpenUrl((urls) => logEntry('deep-link-log', `link: ${urls.join(', ')}`))
  await oauth.onCallback((url) => logEntry('deep-link-log', `OAuth callback: ${url}`, 'good'))
  const current = await deepLink.getCurrent()
  setText('deep-link-current', current && current.length ? current.join(', ') : 'no link')
}

async function autostartPanel(shell) {
  const { autostart, errorMessage } = shell
  const toggle = $('autostart-switch')
  const show = (enabled) => {
    toggle.checked = enabled
    setText('autostart-state', enabled ? 'On: tenquill starts at login' : 'Off')
  }
  show(await autostart.isEnabled())
  toggle.disabled = false
  toggle.addEventListener('change', async () => {
    toggle.disabled = true
    setText('autostart-note', '')
    try {
      await (toggle.checked ? autostart.enable() : autostart.disable())
    } catch (failure) {
      setText('autostart-note', errorMessage(failure))
    }
    show(await autostart.isEnabled().catch(() => !toggle.checked))
    toggle.disabled = false
  })
}

function shortcutPanel(shell) {
  const { globalShortcut, errorMessage } = shell
  const field = $('shortcut-accelerator')
  const button = $('shortcut-toggle')
  let registered = null
  field.disabled = false
  button.disabled = false
  $('shortcut-form').addEventListener('submit', async (submitted) => {
    submitted.preventDefault()
    button.disabled = true
    setText('shortcut-note', '')
    try {
      if (registered === null) {
        const accelerator = field.value.trim()
        await globalShortcut.register(accelerator, (e) =>
          logEntry('shortcut-log', `${e.state} ${e.shortcut}`, e.state === 'Pressed' ? 'good' : ''),
        )
        registered = accelerator
        setText('shortcut-note', `${accelerator} is registered: press it anywhere.`)
      } else {
        await globalShortcut.unregister(registered)
        setText('shortcut-note', `${registered} is no longer registered.`)
        registered = null
      }
    } catch (failure) {
      setText('shortcut-note', errorMessage(failure))
    }
    field.disabled = registered !== null
    button.textContent = registered === null ? 'Register' : 'Unregister'
    button.disabled = false
  })
}

function openerPanel(shell) {
  const { opener, errorMessage } = shell
  for (const button of document.querySelectorAll('#panel-opener button[data-url]')) {
    button.disabled = false
    button.addEventListener('click', async () => {
      const url = button.dataset.url
      try {
        await opener.openUrl(url)
        logEntry('opener-log', `opened ${url}`, 'good')
      } catch (failure) {
        logEntry('opener-log', errorMessage(failure), 'refused')
      }
    })
  }
}

async function windowPanel(shell) {
  const appWindow = shell.shellWindow.getCurrentWindow()
  setText('window-label', appWindow.label)
  setText('webview-label', shell.webview.getCurrentWebview().label)
  const showSize = (size) => setText('window-size', `${size.width} × ${size.height}`)
  const [size, scale, monitor, theme] = await Promise.all([
    appWindow.innerSize(), appWindow.scaleFactor(), appWindow.currentMonitor(), appWindow.theme(),
  ])
  showSize(size)
  setText('window-scale', `${scale}×`)
  setText('window-monitor', monitor ? `${monitor.name ?? 'unnamed'}, ${monitor.size.width} × ${monitor.size.height}` : 'none')
  setText('window-theme', theme)
  await appWindow.onResized(showSize)
  await appWindow.onThemeChanged((next) => setText('window-theme', next))
}

async function appPanel(shell) {
  const { app } = shell
  const [name, version, shellVersion, identifier] = await Promise.all([
    app.getName(), app.getVersion(), app.getShellVersion(), app.getIdentifier(),
  ])
  setText('app-name', name)
  setText('app-version', version)
  setText('app-shell-version', shellVersion)
  setText('app-identifier', identifier)
}

// Runs one panel's set-up; a failure shows on the panel and leaves the others alone.
async function panel(id, body) {
  try {
    await body()
    return null
  } catch (failure) {
    const note = document.createElement('p')
    note.className = 'note note--error'
    note.textContent = failure instanceof Error ? failure.message : String(failure)
    $(id).append(note)
    return `${id}: ${note.textContent}`
  }
}

function outside(reason) {
  setPresence('outside', 'Not inside the shell')
  setText('hero-title', 'Not inside the shell')
  setText('hero-text', reason)
  for (const id of ['deep-link-current']) setText(id, 'needs the shell')
  for (const list of ['deep-link-log', 'shortcut-log', 'opener-log']) {
    $(list).innerHTML = '<li class="empty">Needs the shell.</li>'
  }
}

// Tells the local server that the page has loaded and painted (the run command waits for
// it before it takes a screenshot), and whether it found the shell.
function reportPainted(inside, failures) {
  const send = () =>
    fetch('/loaded', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ inside, failures }),
    }).catch(() => {})
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(send))
  if (document.readyState === 'complete') painted()
  else window.addEventListener('load', painted, { once: true })
}

async function start() {
  let shell
  try {
    shell = await import(kClientPath)
  } catch {
    outside('The client library was not found: build it with client/build.sh (scripts/run.sh does) and serve ' +
      'this folder with serve.py.')
    reportPainted(false, ['the client library did not load'])
    return
  }
  if (!shell.isTenquill()) {
    outside('The shell\'s page bridge was not found: this page runs in an ordinary browser tab. Start it with ' +
      'scripts/run.sh to see it hosted.')
    reportPainted(false, [])
    return
  }
  setPresence('inside', 'Running inside tenquill')
  setText('hero-title', 'Hello from the desktop shell')
  openerPanel(shell)
  shortcutPanel(shell)
  const failures = await Promise.all([
    panel('panel-deep-links', () => deepLinkPanel(shell)),
    panel('panel-autostart', () => autostartPanel(shell)),
    panel('panel-window', () => windowPanel(shell)),
    panel('panel-app', () => appPanel(shell)),
  ])
  reportPainted(true, failures.filter(Boolean))
}

start()
