#!/usr/bin/env bash
# The executables import only libraries on Windows' KnownDLLs list, which the loader maps from
# System32 whatever the search order: a DLL of another name planted beside the program could
# otherwise be loaded before its first instruction runs.
#   check_imports.sh OBJDUMP EXE...
set -euo pipefail
objdump=$1; shift
known=" advapi32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll comdlg32.dll "
status=0
for exe in "$@"; do
  imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$imports" ] || { echo "$exe: no import table read"; status=1; continue; }
  for dll in $imports; do
    case $known in
      *" $dll "*) ;;
      *) echo "$exe imports $dll, which is not a KnownDLL"; status=1 ;;
    esac
  done
  echo "$(basename "$exe"): $(echo $imports)"
done
exit $status
