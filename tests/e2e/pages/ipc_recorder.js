// Records the bridge calls this page makes over the "ipc" scheme or the web view's
// reply channel, whoever makes them (the shell's own page scripts included): the
// bridge's `invoke` cannot be replaced, but its transport looks `fetch` up at each
// call, and the reply channel's calls and answers are events on `window`.
// `takeCalls()` hands over the calls since the last take, each with its command and,
// once it came, its reply.
;(function () {
  const realFetch = window.fetch
  let calls = []

  window.fetch = function (input, init) {
    const url = String(input instanceof Request ? input.url : input)
    const answer = realFetch.call(window, input, init)
    if (url.startsWith('ipc://')) {
      const command = decodeURIComponent(new URL(url).pathname.slice(1))
      const reply = answer.then(
        async (response) => {
          const copy = response.clone()
          const text = await copy.text()
          const isJson = (copy.headers.get('content-type') || '').startsWith('application/json')
          return { ok: copy.headers.get('Tenquill-Response') === 'ok', value: isJson ? JSON.parse(text) : text }
        },
        (failure) => ({ ok: false, value: 'transport failure: ' + failure })
      )
      calls.push({ command, reply })
    }
    return answer
  }

  const awaited = new Map()  // callback and error identifiers of reply-channel calls
  window.addEventListener('__TENQUILL_IPC_CALL__', (event) => {
    const call = JSON.parse(event.detail)
    const reply = new Promise((resolve) => {
      const entry = { callback: call.callback, error: call.error, resolve }
      awaited.set(call.callback, entry)
      awaited.set(call.error, entry)
    })
    calls.push({ command: call.cmd, reply })
  })
  window.addEventListener('__TENQUILL_IPC_REPLY__', (event) => {
    const [id, value] = JSON.parse(event.detail)
    const entry = awaited.get(id)
    if (!entry) return
    awaited.delete(entry.callback)
    awaited.delete(entry.error)
    entry.resolve({ ok: id === entry.callback, value })
  })

  window.takeCalls = async () => {
    const taken = calls
    calls = []
    return Promise.all(taken.map(async (call) => ({ command: call.command, reply: await call.reply })))
  }
})()
