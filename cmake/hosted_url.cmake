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
