#!/usr/bin/env bash
# tolv.exe runs with nothing beside it: every DLL it imports is one that
# Windows itself carries (no libstdc++, libgcc, winpthread or zlib DLL).
#   windows-dlls-test.sh OBJDUMP EXECUTABLE
set -euo pipefail
objdump=$1
exe=$2
system='^(kernel32|advapi32|bcrypt|crypt32|msvcrt|ucrtbase|ntdll|user32|winhttp|ws2_32|secur32|iphlpapi|dnsapi|shell32|ole32|oleaut32|shlwapi|userenv|version|ncrypt|api-ms-win-.*)\.dll$'
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
failed=0
for dll in $dlls; do
  if [[ ! ${dll,,} =~ $system ]]; then
    echo "FAIL: $exe imports $dll, which Windows does not carry"
    failed=1
  fi
done
echo "DLLs: $(tr '\n' ' ' <<<"$dlls")"
exit $failed
