// The page transport: every call tries the "ipc" scheme first and falls back to the
// web view's message channel, for good, once the scheme fails.
;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  const __TENQUILL_INVOKE_KEY__ = __TEMPLATE_invoke_key__
  let customProtocolIpcFailed = false

  // Reads the answer's body and hands it to the call's callback, or to its error
  // callback when the answer is a refusal or its body cannot be read. The command has
  // run once the response exists: a failure to read its body is this call's error, never
  // a reason to send the call a second time.
  function readResponse(response, callback, error) {
    const callbackId = response.headers.get('Tenquill-Response') === 'ok' ? callback : error
    const contentType = (response.headers.get('content-type') || '').split(',')[0]
    let body
    switch (contentType) {
      case 'application/json':
        body = response.json()
        break
      case 'text/plain':
        body = response.text()
        break
      default:
        body = response.arrayBuffer()
    }
    return body.then(
      (value) => window.__TENQUILL_INTERNALS__.runCallback(callbackId, value),
      (failure) => window.__TENQUILL_INTERNALS__.runCallback(error, String(failure))
    )
  }

  // The scheme URL of each command, kept for the commands a page calls again and again;
  // a page that makes up command names does not grow it past a few hundred.
  const commandUrls = new Map()
  function commandUrl(cmd) {
    let url = commandUrls.get(cmd)
    if (url === undefined) {
      url = window.__TENQUILL_INTERNALS__.convertFileSrc(cmd, 'ipc')
      if (typeof cmd === 'string' && commandUrls.size < 256) commandUrls.set(cmd, url)
    }
    return url
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message
    if (!customProtocolIpcFailed) {
      const { contentType, data } = processIpcMessage(payload)
      // Without the page's own headers the Headers object starts empty: converting an
      // empty record costs the engine a sequence-or-record check on every call.
      const headers = options && options.headers ? new Headers(options.headers) : new Headers()
      headers.set('Content-Type', contentType)
      // Identifiers as text already: the engine's own conversion of a number is slower.
      headers.set('Tenquill-Callback', String(callback))
      headers.set('Tenquill-Error', String(error))
      headers.set('Tenquill-Invoke-Key', __TENQUILL_INVOKE_KEY__)
      fetch(commandUrl(cmd), { method: 'POST', body: data, headers }).then(
        (response) => readResponse(response, callback, error),
        (failure) => {
          // Calls already in flight when the scheme first fails fail too: only the
          // first failure warns, and each of them is sent again over the channel.
          if (!customProtocolIpcFailed) {
            console.warn(
              '[Tenquill] The ipc custom scheme failed; the bridge uses the message channel from now on.',
              failure
            )
            customProtocolIpcFailed = true
          }
          sendIpcMessage(message)
        }
      )
      return
    }
    const { data } = processIpcMessage({
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      payload,
      __TENQUILL_INVOKE_KEY__,
    })
    window.ipc.postMessage(data)
  }

  Object.defineProperty(window.__TENQUILL_INTERNALS__, 'postMessage', { value: sendIpcMessage })
  Object.defineProperty(window.__TENQUILL_INTERNALS__, 'osName', { value: osName })
  Object.defineProperty(window.__TENQUILL_INTERNALS__, 'fetchChannelDataCommand', { value: fetchChannelDataCommand })
})()
