# Dependencies of the Windows build (mingw-w64). Everything links statically:
# tolv.exe needs no DLL beside the system's. No Boost, OpenSSL or
# libdeflate: the Windows back-ends use the system's HTTP, crypto and file
# APIs.
set(TOLV_STATIC ON)
add_link_options(-static)
# Windows 10 APIs; UTF-16 ("W") variants throughout.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN
  NOMINMAX)

function(tolv_static_executable target)
endfunction()

find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# Header-only libraries from the build machine through a folder that holds
# only them: /usr/include itself would bring glibc's headers in.
set(TOLV_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TOLV_HOST_HEADERS})
foreach(lib fmt protozero)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing (install its -dev package)")
  endif()
  file(CREATE_LINK /usr/include/${lib} ${TOLV_HOST_HEADERS}/${lib} SYMBOLIC)
endforeach()
# fmt's compiled part once, as in the Linux static build.
add_library(tolv_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_static.cpp)
target_include_directories(tolv_fmt SYSTEM PUBLIC ${TOLV_HOST_HEADERS})
add_library(fmt::fmt ALIAS tolv_fmt)
add_library(tolv_protozero INTERFACE)
target_include_directories(tolv_protozero SYSTEM INTERFACE ${TOLV_HOST_HEADERS})

# GoogleTest from its sources (it names its targets GTest::*), without our
# warning flags.
get_directory_property(_tolv_opts COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_tolv_opts}")

# Tests run under wine in a prefix of this build folder, so every run starts
# from a clean one. One wine server stays up while ctest runs (the setup
# test starts it, the cleanup test stops it): each program then starts in a
# fraction of the time.
set(TOLV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${TOLV_WINEPREFIX})
add_test(NAME wine_start COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-server start ${TOLV_WINEPREFIX})
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
add_test(NAME wine_stop COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-server stop ${TOLV_WINEPREFIX})
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
