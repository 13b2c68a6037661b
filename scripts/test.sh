#!/usr/bin/env bash
# Builds everything and runs every test: the native build (warnings as errors), the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build under Wine.
# Usage: scripts/test.sh [native|sanitize|windows]...   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
stages=("$@"); [ ${#stages[@]} -gt 0 ] || stages=(native sanitize windows)
launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

run_stage() {
  local name=$1; shift
  echo "=== $name build"
  cmake -S . -B "build-$name" -DCMAKE_BUILD_TYPE=Release -DNQ_WERROR=ON "${launcher[@]}" "$@" >/dev/null
  cmake --build "build-$name" -j "$jobs"
  echo "=== $name tests"
  (cd "build-$name" && ctest --output-on-failure -j "$jobs")
}

for s in "${stages[@]}"; do
  case $s in
    native) run_stage native ;;
    sanitize) run_stage sanitize -DNQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    windows)
      export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wineprefix} WINEDEBUG=-all
      mkdir -p build-windows
      [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
      # One persistent server for the whole stage: test programs started side by side then
      # never meet a server that is just shutting down (a "recvmsg: Connection reset by peer").
      wineserver -w >/dev/null 2>&1 || true
      wineserver -p >/dev/null 2>&1 || true
      trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
      run_stage windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ;;
    *) echo "unknown stage: $s" >&2; exit 3 ;;
  esac
done
