#!/usr/bin/env bash
# Builds Install.exe (with the Uninstall.exe it carries) twice, in two build folders of different
# names and depths, both signed with one throwaway certificate at the fixed signing time, and
# checks that the two builds give byte-identical executables. The second build bypasses ccache,
# so a compiler output that differs from run to run cannot hide behind the cache.
# Usage: scripts/check-reproducible.sh   (takes a full Windows build's time)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
work=build-repro
bash scripts/make-test-cert.sh "$work/cert"
launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
first=$work/a second=$work/second-build/b
for b in "$first" "$second"; do
  echo "=== building in $b"
  cmake -S . -B "$b" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    "${launcher[@]}" -DNQ_SIGN_CERT="$PWD/$work/cert/cert.pem" -DNQ_SIGN_KEY="$PWD/$work/cert/key.pem" \
    >/dev/null
  if [ "$b" = "$second" ]; then
    CCACHE_DISABLE=1 cmake --build "$b" -j "$(nproc)" --target Install >/dev/null
  else
    cmake --build "$b" -j "$(nproc)" --target Install >/dev/null
  fi
done
status=0
for exe in tools/install/Install.exe tools/install/payload-src/Uninstall.exe; do
  if cmp -s "$first/$exe" "$second/$exe"; then
    echo "identical: $exe ($(sha256sum <"$first/$exe" | cut -c1-16))"
  else
    echo "DIFFERENT: $exe"; cmp -l "$first/$exe" "$second/$exe" | head -n 5 || true; status=1
  fi
done
exit $status
