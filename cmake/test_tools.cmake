# What the tests need beyond the compiler: programs they run and parts of the build they
# drive. When something is missing, the tests that need it are not registered, and a
# run without them would still look green. So with TENQUILL_REQUIRE_ALL_TESTS (the test
# command sets it) a missing need stops the configure step; without it, a developer's
# build warns and leaves those tests out.

# Reports that `what` is missing, naming the tests that need it.
function(tenquill_missing_for_tests what tests)
  if(TENQUILL_REQUIRE_ALL_TESTS)
    message(FATAL_ERROR "${what}, and ${tests} need it (TENQUILL_REQUIRE_ALL_TESTS is on; run scripts/setup.sh)")
  else()
    message(WARNING "${what}: ${tests} are not registered")
  endif()
endfunction()

# Finds `program` on PATH, where the tests' own scripts look for it too, into the cache
# variable `variable`; `tests` names the tests that run it.
function(tenquill_find_test_program variable program tests)
  find_program(${variable} ${program} NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
  if(NOT ${variable})
    tenquill_missing_for_tests("${program} is missing" "${tests}")
  endif()
endfunction()
