# fmt. Debian ships only its shared library; a static build compiles it once
# from the installed headers instead (header-only use would compile it again
# in every file that formats, tripling their compile time).
if(TOLV_STATIC)
  find_path(FMT_INCLUDE_DIR fmt/format-inl.h REQUIRED)
  add_library(tolv_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_static.cpp)
  target_include_directories(tolv_fmt SYSTEM PUBLIC ${FMT_INCLUDE_DIR})
  add_library(fmt::fmt ALIAS tolv_fmt)
else()
  find_package(fmt REQUIRED)
endif()
