# Runs the configure step's check of a developer build's first address on URL within
# HOSTED (cmake -DURL=... -DHOSTED=... -P this file).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/hosted_url.cmake)
tenquill_check_dev_url("${URL}" "${HOSTED}")
message(STATUS "accepted: ${URL}")
