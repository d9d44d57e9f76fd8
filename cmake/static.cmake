# A self-contained release: tolv and tolv_testing carry everything but the
# C library (libstdc++, libgcc, OpenSSL, zlib, fmt, libdeflate), so a
# published image runs on any x86-64 Linux with a current glibc. The
# sanitizer and fuzzer builds keep the shared libraries: their runtimes
# want them.
option(TOLV_STATIC "Link the executables with everything but the C library built in" ON)
if(TOLV_SANITIZE OR TOLV_FUZZERS)
  set(TOLV_STATIC OFF)
endif()
if(TOLV_STATIC)
  # Read by FindOpenSSL and FindZLIB, so every target links the archives.
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(ZLIB_USE_STATIC_LIBS ON)
  # A build folder configured before found the shared ones.
  foreach(v OPENSSL_SSL_LIBRARY OPENSSL_CRYPTO_LIBRARY ZLIB_LIBRARY_RELEASE ZLIB_LIBRARY_DEBUG
           LIBDEFLATE_LIBRARY)
    if("${${v}}" MATCHES "\\.so")
      unset(${v} CACHE)
    endif()
  endforeach()
endif()

# tolv_static_executable(TARGET): links the C++ runtime into TARGET.
function(tolv_static_executable target)
  if(TOLV_STATIC)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
