#!/usr/bin/env bash
# Lists every #include in src/ that runs against the layer order (an upward arrow); exits 1 if
# there is one. A layer may include itself and the layers it stands on:
#   os <- codecs <- archive <- engine <- api;  storage on os;  installer on engine and storage;
#   installer/win32 and installer/sim on installer and os.
# The public headers in include/ (nq/..., nequatra.h) include nothing but each other; only api
# includes them.
set -euo pipefail
cd "$(dirname "$0")/.."
allowed() {  # layer of the including file -> the folders it may include from
  case $1 in
    os) echo "os" ;;
    codecs) echo "os codecs" ;;
    archive) echo "os codecs archive" ;;
    engine) echo "os codecs archive engine" ;;
    api) echo "os codecs archive engine api nq" ;;
    storage) echo "os storage" ;;
    installer) echo "os codecs archive engine storage installer" ;;
    installer/win32) echo "os codecs archive engine storage installer installer/win32" ;;
    installer/sim) echo "os codecs archive engine storage installer installer/sim" ;;
  esac
}
layer_of() {  # src/installer/win32/x.cpp -> installer/win32; src/os/posix/x.cpp -> os
  local p=${1#src/}
  case $p in
    installer/win32/*) echo installer/win32 ;;
    installer/sim/*) echo installer/sim ;;
    *) echo "${p%%/*}" ;;
  esac
}
bad=0
while IFS=: read -r file _ inc; do
  target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$inc")
  [[ $target == */* ]] || continue
  from=$(layer_of "$file")
  to=$(layer_of "src/$target")
  ok=0
  for a in $(allowed "$from"); do [ "$a" = "$to" ] && ok=1; done
  if [ $ok = 0 ]; then echo "upward: $file includes $target"; bad=1; fi
done < <(grep -rn '#include "' src)
# The public headers: a quoted include must name another public header.
while IFS=: read -r file _ inc; do
  target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$inc")
  if [ ! -f "include/$target" ] && [ ! -f "include/$target.in" ]; then
    echo "public header $file includes $target, which is not public"; bad=1
  fi
done < <(grep -rn '#include "' include)
[ $bad = 0 ] && echo "layers: every include runs downward"
exit $bad
