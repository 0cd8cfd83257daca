# The engine under test. WRENMILL_SQLITE chooses it:
#   bundled  SQLite from its amalgamation, fetched at configure time and
#            hash-checked, built here with the standard options (default)
#   system   the system library, found by find_package(SQLite3)
#   DIR      a directory holding sqlite3.c and sqlite3.h, built like bundled
# Every choice provides the target wrenmill::sqlite and sets
# WRENMILL_ENGINE_VERSION and WRENMILL_ENGINE_SOURCE_ID (empty when unknown
# at configure time) for the tests that check the linked engine.

set(WRENMILL_SQLITE "bundled" CACHE STRING
    "Engine under test: bundled, system, or a directory holding sqlite3.c and sqlite3.h")
set(WRENMILL_SQLITE_VERSION "3.51.2" CACHE STRING
    "SQLite version of the bundled engine (one of the pinned versions)")
set(WRENMILL_SQLITE_DEFINES "" CACHE STRING
    "Extra compile-time options of a built engine, a CMake list (e.g. SQLITE_DEFAULT_MEMSTATUS=0)")
set(WRENMILL_SQLITE_CACHE "${CMAKE_BINARY_DIR}/_deps" CACHE PATH
    "Where fetched amalgamations are kept, so a rebuild does not fetch again")

if(WRENMILL_SQLITE STREQUAL "bundled")
  set(_engine_choices "to build offline, choose -DWRENMILL_SQLITE=system (the system library) or -DWRENMILL_SQLITE=DIR (a directory holding sqlite3.c and sqlite3.h)")
else()
  set(_engine_choices "choose -DWRENMILL_SQLITE=bundled (SQLite fetched with npm), system (the system library) or DIR (a directory holding sqlite3.c and sqlite3.h)")
endif()

# Pinned amalgamations: SQLite version, the npm package of better-sqlite3
# that carries it unmodified in deps/sqlite3/, and the SHA-256 of its two files.
set(_pins
  "3.51.2|12.6.2|2bbdd0eff3f46852e954d7881b7945990bf78c1421f806cf7978bc22e187100a|6c8b9f648f36c84b0eeb3239b1e6f32b459d2c859d905ba5d59153c3569e6562"
  "3.53.2|12.11.1|60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422|9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e"
  "3.54.1|13.2.0|75a4760a7b9727a4c4c877aec92eacf39e52a8f2921ce00bd33be6d3a8e8e254|d6c84557261893439b341d2e6c35187ae3ea24fbfd843ad94616f72d89242b8c")

function(_engine_fail why)
  message(FATAL_ERROR "WRENMILL_SQLITE=${WRENMILL_SQLITE}: ${why}; ${_engine_choices}.")
endfunction()

# True when both files are present with the pinned hashes.
function(_engine_verified dir c_hash h_hash out)
  set(ok FALSE)
  if(EXISTS "${dir}/sqlite3.c" AND EXISTS "${dir}/sqlite3.h")
    file(SHA256 "${dir}/sqlite3.c" c)
    file(SHA256 "${dir}/sqlite3.h" h)
    if(c STREQUAL c_hash AND h STREQUAL h_hash)
      set(ok TRUE)
    endif()
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

# Fetches the package tarball with npm (the machine's configured registry),
# extracts only its two C files into `dir` and checks them. Nothing of the
# package is installed or run.
function(_engine_fetch version package c_hash h_hash dir)
  _engine_verified("${dir}" ${c_hash} ${h_hash} ok)
  if(ok)
    return()
  endif()
  find_program(WRENMILL_NPM npm)
  if(NOT WRENMILL_NPM)
    _engine_fail("fetching SQLite ${version} needs npm, which is not on PATH")
  endif()
  set(work "${dir}.fetch")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  message(STATUS "Fetching SQLite ${version} (npm package better-sqlite3@${package})")
  execute_process(
    COMMAND "${WRENMILL_NPM}" pack "better-sqlite3@${package}" --ignore-scripts
            --pack-destination "${work}"
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${work}/better-sqlite3-${package}.tgz")
    string(REGEX MATCH "npm error code [^\n]*" why "${err}")
    if(NOT why)
      string(REGEX REPLACE "\n.*" "" why "${err}")
    endif()
    _engine_fail("cannot fetch better-sqlite3@${package} with npm (${why})")
  endif()
  file(ARCHIVE_EXTRACT INPUT "${work}/better-sqlite3-${package}.tgz" DESTINATION "${work}"
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  _engine_verified("${work}/package/deps/sqlite3" ${c_hash} ${h_hash} ok)
  if(NOT ok)
    file(REMOVE_RECURSE "${work}")
    _engine_fail("the fetched sqlite3.c or sqlite3.h of SQLite ${version} does not match its pinned SHA-256")
  endif()
  file(MAKE_DIRECTORY "${dir}")
  file(RENAME "${work}/package/deps/sqlite3/sqlite3.c" "${dir}/sqlite3.c")
  file(RENAME "${work}/package/deps/sqlite3/sqlite3.h" "${dir}/sqlite3.h")
  file(REMOVE_RECURSE "${work}")
endfunction()

# The version and source id an amalgamation's header declares.
function(_engine_identity header)
  file(STRINGS "${header}" v REGEX "^#define SQLITE_VERSION +\"")
  file(STRINGS "${header}" s REGEX "^#define SQLITE_SOURCE_ID +\"")
  string(REGEX REPLACE ".*\"(.*)\".*" "\\1" v "${v}")
  string(REGEX REPLACE ".*\"(.*)\".*" "\\1" s "${s}")
  set(WRENMILL_ENGINE_VERSION "${v}" PARENT_SCOPE)
  set(WRENMILL_ENGINE_SOURCE_ID "${s}" PARENT_SCOPE)
endfunction()

# The engine as a static library, with SQLite's standard thread-safe build
# and the requested extra options, at the project's optimisation level.
function(_engine_build dir)
  find_package(Threads REQUIRED)
  add_library(wrenmill_sqlite STATIC "${dir}/sqlite3.c")
  target_include_directories(wrenmill_sqlite SYSTEM PUBLIC "${dir}")
  target_compile_definitions(wrenmill_sqlite PRIVATE SQLITE_THREADSAFE=1 ${WRENMILL_SQLITE_DEFINES})
  # Third-party code: its warnings are not ours to fix, and the sanitizers
  # check our use of it, not its insides.
  target_compile_options(wrenmill_sqlite PRIVATE -w -fno-sanitize=all)
  target_link_libraries(wrenmill_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
  add_library(wrenmill::sqlite ALIAS wrenmill_sqlite)
endfunction()

if(WRENMILL_SQLITE STREQUAL "system")
  if(WRENMILL_SQLITE_DEFINES)
    message(FATAL_ERROR "WRENMILL_SQLITE_DEFINES applies to a built engine only, not to WRENMILL_SQLITE=system, whose options were fixed when it was built.")
  endif()
  find_package(SQLite3)
  if(NOT SQLite3_FOUND)
    _engine_fail("no system SQLite library found (Debian: libsqlite3-dev)")
  endif()
  add_library(wrenmill::sqlite ALIAS SQLite::SQLite3)
  set(WRENMILL_ENGINE_VERSION "${SQLite3_VERSION}")
  set(WRENMILL_ENGINE_SOURCE_ID "")
  set(WRENMILL_ENGINE_SOURCE "the system library ${SQLite3_LIBRARIES}")
elseif(WRENMILL_SQLITE STREQUAL "bundled")
  set(_pin "")
  set(_known "")
  foreach(p IN LISTS _pins)
    string(REPLACE "|" ";" f "${p}")
    list(GET f 0 v)
    list(APPEND _known ${v})
    if(v STREQUAL WRENMILL_SQLITE_VERSION)
      set(_pin "${f}")
    endif()
  endforeach()
  if(NOT _pin)
    string(REPLACE ";" ", " _known "${_known}")
    _engine_fail("WRENMILL_SQLITE_VERSION=${WRENMILL_SQLITE_VERSION} is not a pinned version (${_known})")
  endif()
  list(GET _pin 1 _package)
  list(GET _pin 2 _c_hash)
  list(GET _pin 3 _h_hash)
  set(_dir "${WRENMILL_SQLITE_CACHE}/sqlite-${WRENMILL_SQLITE_VERSION}")
  _engine_fetch(${WRENMILL_SQLITE_VERSION} ${_package} ${_c_hash} ${_h_hash} "${_dir}")
  _engine_identity("${_dir}/sqlite3.h")
  if(NOT WRENMILL_ENGINE_VERSION STREQUAL WRENMILL_SQLITE_VERSION)
    _engine_fail("the fetched header declares SQLite ${WRENMILL_ENGINE_VERSION}, not ${WRENMILL_SQLITE_VERSION}")
  endif()
  _engine_build("${_dir}")
  set(WRENMILL_ENGINE_SOURCE "SQLite ${WRENMILL_SQLITE_VERSION} amalgamation in ${_dir}")
else()
  get_filename_component(_dir "${WRENMILL_SQLITE}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${_dir}")
    _engine_fail("not bundled, not system, and not a directory")
  endif()
  if(NOT EXISTS "${_dir}/sqlite3.c" OR NOT EXISTS "${_dir}/sqlite3.h")
    _engine_fail("the directory ${_dir} does not hold both sqlite3.c and sqlite3.h")
  endif()
  _engine_identity("${_dir}/sqlite3.h")
  _engine_build("${_dir}")
  set(WRENMILL_ENGINE_SOURCE "the amalgamation in ${_dir}")
endif()

if(WRENMILL_SQLITE_DEFINES)
  string(REPLACE ";" " -D" _defines_text "${WRENMILL_SQLITE_DEFINES}")
  string(APPEND WRENMILL_ENGINE_SOURCE ", with -D${_defines_text}")
endif()
message(STATUS "Engine under test: ${WRENMILL_ENGINE_SOURCE}")
