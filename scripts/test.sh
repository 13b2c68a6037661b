#!/usr/bin/env bash
# Builds everything and runs every test: the native build (warnings as errors), the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the decoders (which inflate long entries
# on a second thread) under ThreadSanitizer, and the Windows build under Wine.
# Usage: scripts/test.sh [native|sanitize|threads|windows]...   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
stages=("$@"); [ ${#stages[@]} -gt 0 ] || stages=(native sanitize threads windows)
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
    threads)
      echo "=== threads build"
      cmake -S . -B build-threads -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNQ_WERROR=ON "${launcher[@]}" \
        -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
      cmake --build build-threads -j "$jobs" --target nq_codecs_tests
      echo "=== threads tests"
      TSAN_OPTIONS=halt_on_error=1 build-threads/tests/nq_codecs_tests --gtest_brief=1 ;;
    windows)
      export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wineprefix} WINEDEBUG=-all
      mkdir -p build-windows
      [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
      run_stage windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ;;
    *) echo "unknown stage: $s" >&2; exit 3 ;;
  esac
done
