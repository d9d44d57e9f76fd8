# tolv_library(NAME SOURCES a.cpp b.cpp DEPS other_lib ...)
# A package library; the include root is the repository root, so headers are
# included by their path ("platform/errors/error.h").
function(tolv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    tolv_use_pch(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One precompiled header for every test: GoogleTest, gMock and the standard
# headers most tests include, compiled once (by tolv_test_pch, with the
# tests' own flags, so the compilers accept it) and reused by each test.
# Under ccache the compiles that use it need pch_defines and time_macros
# sloppiness (set on the launcher in CMakeLists.txt), and gcc needs
# -fpch-preprocess to hand the header to the preprocessed hash.
set(TOLV_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cstdlib>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <utility> <vector> <fmt/core.h>
  # By the include path, so that the header is the same in every checkout.
  <platform/errors/result.h>)
if(WIN32)
  # Every test on Windows sees setenv and unsetenv first.
  list(PREPEND TOLV_TEST_PCH <tests/support/posix_env_win.h>)
endif()
set(TOLV_TEST_PCH_OPTS "")
if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TOLV_TEST_PCH_OPTS -fpch-preprocess)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/tolv_test_pch.cpp "")
# An executable like the tests (position-independent as they are), so the
# header is built with exactly their flags.
add_executable(tolv_test_pch ${CMAKE_BINARY_DIR}/tolv_test_pch.cpp)
target_include_directories(tolv_test_pch PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tolv_test_pch PRIVATE fmt::fmt GTest::gmock GTest::gtest_main Threads::Threads)
target_compile_options(tolv_test_pch PRIVATE ${TOLV_TEST_OPT} ${TOLV_TEST_PCH_OPTS})
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Without a timestamp a header restored from ccache stays valid.
  target_compile_options(tolv_test_pch PRIVATE -Xclang -fno-pch-timestamp)
endif()
target_precompile_headers(tolv_test_pch PRIVATE ${TOLV_TEST_PCH})

# The product's libraries get one too: the standard and fmt headers most of
# their files include (not the heavy ones only a few need, which would slow
# the rest). gcc refuses a header built with other code-generation or
# optimisation flags (-Winvalid-pch, an error under -Werror), so the test
# folders' libraries, which add TOLV_TEST_OPT, have a host of their own, and
# the few executables outside the tests (-fPIE, not -fPIC) and files with
# options of their own (Beast's) go without.
set(TOLV_PCH <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <utility> <variant> <vector> <fmt/core.h>
  <platform/errors/result.h>)
set(_kinds lib)
if(TOLV_TEST_OPT)
  list(APPEND _kinds test_lib)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/tolv_pch.cpp "")
foreach(kind IN LISTS _kinds)
  add_library(tolv_${kind}_pch STATIC ${CMAKE_BINARY_DIR}/tolv_pch.cpp)
  target_include_directories(tolv_${kind}_pch PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(tolv_${kind}_pch PRIVATE fmt::fmt)
  target_compile_options(tolv_${kind}_pch PRIVATE ${TOLV_TEST_PCH_OPTS})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(tolv_${kind}_pch PRIVATE -Xclang -fno-pch-timestamp)
  endif()
  target_precompile_headers(tolv_${kind}_pch PRIVATE ${TOLV_PCH})
endforeach()
if(TOLV_TEST_OPT)
  target_compile_options(tolv_test_lib_pch PRIVATE ${TOLV_TEST_OPT})
endif()

# tolv_use_pch(TARGET): a library (static or object) reuses the header of
# its kind; its folder's options tell a test folder's.
function(tolv_use_pch target)
  get_directory_property(opts COMPILE_OPTIONS)
  set(host tolv_lib_pch)
  if(TOLV_TEST_OPT AND TOLV_TEST_OPT IN_LIST opts)
    set(host tolv_test_lib_pch)
  endif()
  target_compile_options(${target} PRIVATE ${TOLV_TEST_PCH_OPTS})
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# tolv_test(NAME SOURCES a_test.cpp DEPS lib ... [LABEL unit|e2e|peer])
# Unit tests link the testing settings, so TOLV_TESTING_* variables apply.
function(tolv_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  if(TOLV_TEST_OPT)
    target_compile_options(${name} PRIVATE ${TOLV_TEST_OPT})
  endif()
  target_compile_options(${name} PRIVATE ${TOLV_TEST_PCH_OPTS})
  target_precompile_headers(${name} REUSE_FROM tolv_test_pch)
  target_link_libraries(${name} PRIVATE ${A_DEPS} settings_testing GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  if(A_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY TOLV_UNIT_TESTS ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "TOLV_BUILD_DIR=${CMAKE_BINARY_DIR};TOLV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
    target_link_libraries(${name} PRIVATE test_posix_env)
  endif()
endfunction()
