// The page transport: every call tries the "ipc" scheme first and falls back to the
// web view's message channel, for good, once the scheme fails.
;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  const __TENQUILL_INVOKE_KEY__ = __TEMPLATE_invoke_key__
  let customProtocolIpcFailed = false

  function readResponse(response, callback, error) {
    const callbackId = response.headers.get('Tenquill-Response') === 'ok' ? callback : error
    const contentType = (response.headers.get('content-type') || '').split(',')[0]
    switch (contentType) {
      case 'application/json':
        return response.json().then((body) => [callbackId, body])
      case 'text/plain':
        return response.text().then((body) => [callbackId, body])
      default:
        return response.arrayBuffer().then((body) => [callbackId, body])
    }
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message
    if (!customProtocolIpcFailed) {
      const { contentType, data } = processIpcMessage(payload)
      let headers
      if (options && options.headers) {
        headers = new Headers(options.headers)
        headers.set('Content-Type', contentType)
        headers.set('Tenquill-Callback', callback)
        headers.set('Tenquill-Error', error)
        headers.set('Tenquill-Invoke-Key', __TENQUILL_INVOKE_KEY__)
      } else {
        // The same four headers without a Headers object, which fetch would only copy.
        headers = {
          'Content-Type': contentType,
          'Tenquill-Callback': String(callback),
          'Tenquill-Error': String(error),
          'Tenquill-Invoke-Key': __TENQUILL_INVOKE_KEY__,
        }
      }
      fetch(window.__TENQUILL_INTERNALS__.convertFileSrc(cmd, 'ipc'), { method: 'POST', body: data, headers }).then(
        (response) =>
          // The command has run once the response exists: a failure to read its body
          // is this call's error, never a reason to send the call a second time.
          readResponse(response, callback, error).then(
            ([callbackId, body]) => window.__TENQUILL_INTERNALS__.runCallback(callbackId, body),
            (failure) => window.__TENQUILL_INTERNALS__.runCallback(error, String(failure))
          ),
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
