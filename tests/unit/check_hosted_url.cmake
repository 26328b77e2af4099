# Runs the configure step's hosted-address check on URL (cmake -DURL=... -P this file).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/hosted_url.cmake)
tenquill_check_hosted_url("${URL}")
message(STATUS "accepted: ${URL}")
