// Records the bridge calls this page makes over the "ipc" scheme, whoever makes them
// (the shell's own page scripts included): the bridge's `invoke` cannot be replaced,
// but its transport looks `fetch` up at each call. `takeCalls()` hands over the calls
// since the last take, each with its command and, once it came, its reply.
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

  window.takeCalls = async () => {
    const taken = calls
    calls = []
    return Promise.all(taken.map(async (call) => ({ command: call.command, reply: await call.reply })))
  }
})()
