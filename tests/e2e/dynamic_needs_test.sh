#!/usr/bin/env bash
# The published executable needs nothing at run time but the C library: each
# NEEDED entry is one of glibc's own libraries, the loader is the standard
# x86-64 one, and no search path is built in.
#   dynamic_needs_test.sh EXECUTABLE
set -euo pipefail
exe=$1
allowed='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2)$'
dynamic=$(readelf -d "$exe")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
interp=$(readelf -l "$exe" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p')
failed=0
for lib in $needed; do
  if [[ ! $lib =~ $allowed ]]; then
    echo "FAIL: $exe needs $lib, which is not part of the C library"
    failed=1
  fi
done
if [[ $interp != /lib64/ld-linux-x86-64.so.2 ]]; then
  echo "FAIL: $exe asks for the loader '$interp'"
  failed=1
fi
if grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
  echo "FAIL: $exe carries a library search path: $(grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic")"
  failed=1
fi
newest=$(objdump -T "$exe" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
echo "NEEDED: $(tr '\n' ' ' <<<"$needed")"
echo "newest glibc symbol version: $newest"
exit $failed
