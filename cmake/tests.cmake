# Which test suites are built. WRENMILL_TESTS chooses:
#   AUTO  each suite whose tools are found: the C++ suite with GoogleTest,
#         the sweep's with Python 3 (default)
#   ON    both, and configure stops when either tool is missing
#   OFF   none
# A suite that is not built leaves a test in its place that fails, saying
# what is missing, so ctest never reports success on tests that did not run.
# Sets WRENMILL_CXX_TESTS and WRENMILL_SWEEP_TESTS.

string(TOUPPER "${WRENMILL_TESTS}" _tests)
if(_tests STREQUAL "AUTO")
  set(_required "")
elseif(_tests MATCHES "^(ON|YES|TRUE|Y|1)$")
  set(_required REQUIRED)
elseif(_tests MATCHES "^(OFF|NO|FALSE|N|0)$")
  set(_tests OFF)
else()
  message(FATAL_ERROR "WRENMILL_TESTS=${WRENMILL_TESTS}: choose AUTO, ON or OFF.")
endif()

# A test named `name` that fails with `why` on standard error.
function(_tests_missing name why)
  message(STATUS "Not built: ${why}")
  add_test(NAME ${name} COMMAND sh -c "printf '%s\\n' \"$1\" >&2; exit 1" sh "${why}")
endfunction()

set(WRENMILL_CXX_TESTS OFF)
set(WRENMILL_SWEEP_TESTS OFF)
if(_tests STREQUAL "OFF")
  _tests_missing(tests_off
    "the test suite is off (-DWRENMILL_TESTS=OFF): configure with -DWRENMILL_TESTS=AUTO or ON to build it")
else()
  find_package(GTest ${_required})
  if(GTest_FOUND)
    set(WRENMILL_CXX_TESTS ON)
  else()
    _tests_missing(googletest_missing
      "the C++ test suite needs GoogleTest, which was not found (Debian: apt-get install libgtest-dev); install it and configure again")
  endif()
  find_package(Python3 ${_required} COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(WRENMILL_SWEEP_TESTS ON)
  else()
    _tests_missing(python3_missing
      "the sweep's tests need Python 3, which was not found (Debian: apt-get install python3); install it and configure again")
  endif()
endif()
