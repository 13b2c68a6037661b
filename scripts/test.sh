#!/usr/bin/env bash
# Builds everything and runs every test: the native build (warnings as errors), the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the suites that run worker threads
# under ThreadSanitizer, and the Windows build under Wine (signed with a throwaway certificate,
# the signatures checked). The native stage also installs the build and builds the examples, a
# pkg-config consumer, the C API and the Python module from it. scripts/check-reproducible.sh
# checks that builds are reproducible.
# Usage: scripts/test.sh [native|sanitize|tsan|windows]...   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/check-layers.sh
jobs=$(nproc)
stages=("$@"); [ ${#stages[@]} -gt 0 ] || stages=(native sanitize tsan windows)
launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# ctest_extra: further ctest arguments for the stage
run_stage() {
  local name=$1; shift
  echo "=== $name build"
  cmake -S . -B "build-$name" -DCMAKE_BUILD_TYPE=Release -DNQ_WERROR=ON "${launcher[@]}" "$@" >/dev/null
  cmake --build "build-$name" -j "$jobs"
  echo "=== $name tests"
  (cd "build-$name" && ctest --output-on-failure -j "$jobs" ${ctest_extra[@]+"${ctest_extra[@]}"})
}

for s in "${stages[@]}"; do
  case $s in
    native)
      run_stage native
      # The package as its users get it: install, then build and run the consumers.
      bash scripts/check-install.sh build-native ;;
    sanitize) run_stage sanitize -DNQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    tsan)
      # Only what runs threads: the engine suite, the whole-archive fuzz replay, nqunzip, the
      # decoders that use a helper thread, and the API's entry streams.
      echo "=== tsan build"
      cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNQ_WERROR=ON -DNQ_SANITIZE_THREAD=ON \
        "${launcher[@]}" >/dev/null
      cmake --build build-tsan -j "$jobs" --target nq_engine_tests nq_fuzz_replay_unzip nqunzip nq_codecs_tests nq_api_tests
      echo "=== tsan tests"
      (cd build-tsan && export TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/../scripts/tsan-suppressions.txt" &&
        ctest --output-on-failure -j "$jobs" -R '^(nq_engine_tests|fuzz_replay_unzip|nqunzip_cli|nq_api_tests)$' &&
        ./tests/nq_codecs_tests --gtest_brief=1 --gtest_filter='InflateParallel*:Bzip2Ahead*') ;;
    windows)
      export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wineprefix} WINEDEBUG=-all
      mkdir -p build-windows
      [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
      # Wine itself fails now and then when test programs start side by side (a client meeting
      # a server that is shutting down: "recvmsg: Connection reset by peer"): a failed test
      # runs once more before it counts.
      ctest_extra=(--repeat until-pass:2)
      # Both executables signed with a throwaway certificate, then the signatures checked
      # (Uninstall.exe as the payload carries it, too).
      cert=$PWD/build-windows/test-cert
      bash scripts/make-test-cert.sh "$cert"
      run_stage windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
        -DNQ_SIGN_CERT="$cert/cert.pem" -DNQ_SIGN_KEY="$cert/key.pem"
      echo "=== windows signatures"
      for exe in build-windows/tools/install/Install.exe build-windows/tools/install/payload-src/Uninstall.exe \
                 "build-windows/payload-win32/tree/Moltravix 3/Uninstall.exe"; do
        osslsigncode verify -CAfile "$cert/cert.pem" -in "$exe" >/dev/null ||
          { echo "no valid signature: $exe" >&2; exit 1; }
        echo "signed: $exe"
      done ;;
    *) echo "unknown stage: $s" >&2; exit 3 ;;
  esac
done
