# The hosted application's address is compiled in. It must be an https origin
# followed by "/"; an http address on a loopback host is accepted for development.
function(tenquill_check_hosted_url url)
  if(url MATCHES "^https://[^/?#@]+/$")
    return()
  endif()
  if(url MATCHES "^http://(127\\.0\\.0\\.1|localhost|\\[::1\\])(:[0-9]+)?/$")
    message(WARNING "TENQUILL_HOSTED_URL is plain http on a loopback host (${url}): for development and tests only")
    return()
  endif()
  message(FATAL_ERROR
    "TENQUILL_HOSTED_URL must be an https origin followed by \"/\" (for example https://app.tenquill.app/); "
    "plain http is accepted only on a loopback host (127.0.0.1, localhost, [::1]). Got: \"${url}\"")
endfunction()

# A developer build's first address: the hosted origin followed by a path, query or
# fragment of printable characters (it is compiled into a string literal).
function(tenquill_check_dev_url url hosted)
  string(FIND "${url}" "${hosted}" at)
  if(NOT at EQUAL 0 OR url MATCHES "[\"\\\\ \t\r\n]")
    message(FATAL_ERROR
      "TENQUILL_DEV_URL must be an address within TENQUILL_HOSTED_URL (${hosted}) with no spaces, quotes or "
      "backslashes. Got: \"${url}\"")
  endif()
endfunction()
