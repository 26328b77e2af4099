// The page transport. A call whose payload is JSON goes to the web view's private reply
// channel when the web view has one. Every other call (bytes, a long JSON text, the
// page's own request headers, the commands that answer with bytes) tries the "ipc"
// scheme first and falls back to the web view's message channel, for good, once the
// scheme fails.
;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  const __TENQUILL_INVOKE_KEY__ = __TEMPLATE_invoke_key__
  const replyCallEvent = __TEMPLATE_reply_call_event__
  const replyEvent = __TEMPLATE_reply_event__
  const schemeCommands = new Set(__TEMPLATE_scheme_commands__)
  const replyChannelMaxPayload = __TEMPLATE_reply_channel_max_payload__
  let customProtocolIpcFailed = false

  const internals = window.__TENQUILL_INTERNALS__
  // Taken now, so that a page that later replaces them cannot redirect the calls.
  const CustomEventType = window.CustomEvent
  const dispatch = window.dispatchEvent.bind(window)
  const parseJson = JSON.parse
  const stringify = JSON.stringify
  const keyText = stringify(__TENQUILL_INVOKE_KEY__)

  // Hands a call to the reply channel's relay; false when there is none to take it.
  // The payload is the text the scheme would carry as the body, in a message of the
  // message channel's form, so the shell reads both the same way.
  function sendOverReplyChannel(cmd, callback, error, data) {
    const text =
      '{"cmd":' + stringify(String(cmd)) + ',"callback":' + callback + ',"error":' + error +
      ',"__TENQUILL_INVOKE_KEY__":' + keyText + ',"payload":' + (data === undefined ? '{}' : data) + '}'
    return !dispatch(new CustomEventType(replyCallEvent, { detail: text, cancelable: true }))
  }

  // An answer is the JSON text of [callback identifier, value], with a third element
  // when the value is bytes written as an array of numbers.
  window.addEventListener(replyEvent, (event) => {
    if (typeof event.detail !== 'string') return
    const answer = parseJson(event.detail)
    const value = answer.length > 2 ? new Uint8Array(answer[1]).buffer : answer[1]
    internals.runCallback(answer[0], value)
  })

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
      (value) => internals.runCallback(callbackId, value),
      (failure) => internals.runCallback(error, String(failure))
    )
  }

  // The scheme URL of each command, kept for the commands a page calls again and again;
  // a page that makes up command names does not grow it past a few hundred.
  const commandUrls = new Map()
  function commandUrl(cmd) {
    let url = commandUrls.get(cmd)
    if (url === undefined) {
      url = internals.convertFileSrc(cmd, 'ipc')
      if (typeof cmd === 'string' && commandUrls.size < 256) commandUrls.set(cmd, url)
    }
    return url
  }

  // The names of the headers the bridge sets, in lower case, and what fetch takes as a
  // header's name (a token) and value (no NUL, CR, LF or character above U+00FF).
  const bridgeHeaderNames = new Set(['content-type', 'tenquill-callback', 'tenquill-error', 'tenquill-invoke-key'])
  const headerName = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/
  const headerValue = /^[^\0\r\n\u0100-\uffff]*$/
  const getPrototypeOf = Object.getPrototypeOf
  const ownKeys = Reflect.ownKeys
  const ObjectPrototype = Object.prototype
  const isEnumerable = ObjectPrototype.propertyIsEnumerable
  const HeadersType = window.Headers

  // A scheme request's headers: the page's own, then the bridge's, which replace any of
  // the page's of the same name. They are handed to fetch as a plain record, which the
  // engine takes at a fraction of the cost of a Headers object, whenever the page's own
  // are a plain record of valid headers (or absent). Any other form, or a header fetch
  // would refuse, goes through a Headers object, which throws here as it always has.
  function requestHeaders(pageHeaders, contentType, callback, error) {
    // Identifiers as text already: the engine's own conversion of a number is slower.
    const own = {
      'Content-Type': contentType,
      'Tenquill-Callback': String(callback),
      'Tenquill-Error': String(error),
      'Tenquill-Invoke-Key': __TENQUILL_INVOKE_KEY__,
    }
    if (!pageHeaders) return own
    if (typeof pageHeaders === 'object' && getPrototypeOf(pageHeaders) === ObjectPrototype) {
      const record = Object.create(null)  // a header may be named __proto__
      let plain = true
      for (const name of ownKeys(pageHeaders)) {
        if (typeof name !== 'string') {
          plain = false
          break
        }
        if (!isEnumerable.call(pageHeaders, name)) continue
        const value = String(pageHeaders[name])
        if (!headerName.test(name) || !headerValue.test(value)) {
          plain = false
          break
        }
        if (!bridgeHeaderNames.has(name.toLowerCase())) record[name] = value
      }
      if (plain) return Object.assign(record, own)
    }
    const headers = new HeadersType(pageHeaders)
    for (const name in own) headers.set(name, own[name])
    return headers
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message
    const { contentType, data } = processIpcMessage(payload)
    if (
      contentType === 'application/json' &&
      !(data !== undefined && data.length >= replyChannelMaxPayload) &&
      !(options && options.headers) &&
      !schemeCommands.has(cmd) &&
      sendOverReplyChannel(cmd, callback, error, data)
    ) {
      return
    }
    if (!customProtocolIpcFailed) {
      const headers = requestHeaders(options && options.headers, contentType, callback, error)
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
    const posted = processIpcMessage({
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      payload,
      __TENQUILL_INVOKE_KEY__,
    })
    window.ipc.postMessage(posted.data)
  }

  Object.defineProperty(internals, 'postMessage', { value: sendIpcMessage })
  Object.defineProperty(internals, 'osName', { value: osName })
  Object.defineProperty(internals, 'fetchChannelDataCommand', { value: fetchChannelDataCommand })
})()
