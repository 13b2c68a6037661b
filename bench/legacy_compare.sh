#!/usr/bin/env bash
# Whole-process extraction of the legacy methods, side by side: nqunzip against Info-ZIP unzip
# and 7-Zip's 7zz, into a memory-backed folder, on the fixtures' shrunk, imploded and Deflate64
# archives and on a large Deflate64 archive written by 7zz. Each tool extracts each archive
# RUNS times (overwriting); the table gives wall and CPU (user + system) time per run and the
# throughput by CPU time. The outputs of the three tools are compared once per archive.
#
#   bench/legacy_compare.sh [path/to/nqunzip]   (bench_bench_legacy is looked for in the same
#                                                build folder, or given as BENCH_LEGACY)
#   environment: RUNS (default 20; small archives 5 x RUNS), NQ_FIXTURES_DIR,
#                NQ_LEGACY_LARGE_ZIP, LARGE_RUNS (default 3)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
nqunzip=${1:-$here/../build/tools/nqunzip/nqunzip}
fixtures=${NQ_FIXTURES_DIR:-$here/../../shared/fixtures}/zip
runs=${RUNS:-20}
large_runs=${LARGE_RUNS:-3}
large=${NQ_LEGACY_LARGE_ZIP:-/tmp/nq_legacy_bench/large_deflate64.zip}
# The fixtures' 8 KB three-tree imploded archive is tiny; a large one is made by the benchmark
# program's imploder (every extractor must agree on its contents).
bench_legacy=${BENCH_LEGACY:-$(dirname "$nqunzip")/../../bench/bench_bench_legacy}
imploded=$(dirname "$large")/implode_8k3.zip

for tool in "$nqunzip" unzip 7zz; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

if [ ! -f "$large" ]; then
  # The same archive bench_legacy makes: C++ headers (text) and a compiler binary.
  dir=$(dirname "$large")
  mkdir -p "$dir/corpus"
  tar cf "$dir/corpus/headers.tar" -C /usr/include c++ 2> /dev/null || true
  head -c 30000000 "$dir/corpus/headers.tar" > "$dir/corpus/headers.part"
  rm -f "$dir/corpus/headers.tar"
  cp /usr/lib/gcc/x86_64-linux-gnu/12/cc1plus "$dir/corpus/compiler.bin"
  (cd "$dir" && 7zz a -tzip -mm=Deflate64 -mx=9 "$large" ./corpus/* > /dev/null)
fi

if [ -x "$bench_legacy" ] && [ ! -f "$imploded" ]; then
  dir=$(dirname "$large")
  head -c 10000000 "$dir/corpus/compiler.bin" > "$dir/corpus/compiler.part"
  "$bench_legacy" --make-implode "$imploded" "$dir/corpus/headers.part" "$dir/corpus/compiler.part"
fi

scratch=$(mktemp -d /dev/shm/nq_legacy_compare.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

extract() {  # tool archive folder
  case $1 in
    unzip) unzip -o -qq "$2" -d "$3" ;;
    7zz) 7zz x -y -bso0 -bsp0 -o"$3" "$2" ;;
    *) "$1" -o -q -d "$3" "$2" > /dev/null ;;
  esac
}

contents() { (cd "$1" && find . -type f -exec sha256sum {} + | awk '{print $1}' | sort); }

printf '%-24s %-8s %10s %10s %10s\n' archive tool "wall ms" "cpu ms" "MB/s cpu"
compare() {  # label archive runs
  local label=$1 archive=$2 n=$3
  local bytes
  bytes=$(unzip -l "$archive" | tail -1 | awk '{print $1}')
  for tool in "$nqunzip" unzip 7zz; do
    local name
    name=$(basename "$tool")
    local out=$scratch/$name
    rm -rf "$out"
    mkdir -p "$out"
    extract "$tool" "$archive" "$out"  # warm-up, and the output to compare
    local TIMEFORMAT='%R %U %S'
    local t
    t=$( { time (for ((i = 0; i < n; i++)); do extract "$tool" "$archive" "$out"; done) ; } 2>&1 )
    read -r wall user sys <<< "$t"
    awk -v l="$label" -v t="$name" -v w="$wall" -v u="$user" -v s="$sys" -v n="$n" -v b="$bytes" \
      'BEGIN { c = (u + s) / n; printf "%-24s %-8s %10.1f %10.1f %10.1f\n", l, t, w / n * 1000, c * 1000, (c > 0 ? b / c / 1e6 : 0) }'
  done
  # File contents only: the tools differ in how they spell non-ASCII names and in whether
  # they make empty folders.
  local mine theirs
  mine=$(contents "$scratch/$(basename "$nqunzip")")
  for other in unzip 7zz; do
    theirs=$(contents "$scratch/$other")
    [ "$mine" = "$theirs" ] || echo "  ! nqunzip and $other extract different contents from $label"
  done
}

# The small archives run five times as often: their time is mostly process start-up.
compare "shrink PKZ110ES" "$fixtures/PKZ110ES.ZIP" "$runs"
compare "implode-4k-2 PKZ110EI" "$fixtures/PKZ110EI.ZIP" "$runs"
compare "implode-8k-3 HWIMPODE" "$fixtures/HWIMPODE.ZIP" $((runs * 5))
compare "deflate64 Zip.deflate64" "$fixtures/Zip.deflate64.zip" $((runs * 5))
compare "deflate64 7z_deflate64" "$fixtures/7z_deflate64.zip" $((runs * 5))
[ -f "$imploded" ] && compare "implode-8k-3 large" "$imploded" "$large_runs"
compare "deflate64 large (7zz)" "$large" "$large_runs"
