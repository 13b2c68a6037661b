#!/usr/bin/env bash
# Whole-process extraction times of nqunzip against 7-Zip on LZMA (method 14) and xz
# (method 95) archives that 7zz writes from ~50 MB of this machine's files (libraries and
# text), extracted into a memory-backed folder. Runs alternate between the tools; the table
# shows the median wall and CPU (user + system) times, then our peak resident memory.
#
# Usage: bench/lzma_compare.sh [RUNS] [NQUNZIP]   (defaults: 5, build-bench/tools/nqunzip/nqunzip)
# The archives are made once in $NQ_BENCH_DIR (default /dev/shm/nq-bench); never committed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
nq=${2:-build-bench/tools/nqunzip/nqunzip}
work=${NQ_BENCH_DIR:-/dev/shm/nq-bench}
mkdir -p "$work"
if [ $# -lt 2 ]; then
  [ -f build-bench/CMakeCache.txt ] ||
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DNQ_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench -j 2 --target nqunzip >/dev/null
fi
[ -x "$nq" ] || { echo "missing $nq" >&2; exit 2; }
command -v 7zz >/dev/null || { echo "missing 7zz" >&2; exit 2; }

make_input() {  # ~50 MB: shared libraries first, then documentation text
  local src="$work/lzma-src"
  rm -rf "$src"; mkdir -p "$src"
  # (xargs stops at the first cat that head has cut off.)
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +200k -print0 2>/dev/null |
    sort -z | xargs -0 cat 2>/dev/null | head -c 30000000 >"$src/libs.bin" || true
  find /usr/include /usr/share/doc -type f ! -name '*.gz' -print0 2>/dev/null |
    sort -z | xargs -0 cat 2>/dev/null | head -c 20000000 >"$src/text.txt" || true
  for m in LZMA XZ; do
    (cd "$src" && 7zz a -tzip "-mm=$m" "$work/lzma50-$m.zip" . >/dev/null)
  done
  rm -rf "$src"
}
[ -f "$work/lzma50-LZMA.zip" ] && [ -f "$work/lzma50-XZ.zip" ] || { echo "making the archives ..."; make_input; }

out="$work/lzma-out"
extract() {  # tool archive
  case $1 in
    nqunzip) "$nq" -q -o -d "$out" "$2" >/dev/null ;;
    7zz) 7zz x -y -bd -bso0 -bsp0 "-o$out" "$2" >/dev/null ;;
  esac
}
run_tool() {  # tool archive -> "wall_seconds cpu_seconds"
  local TIMEFORMAT='%3R %3U %3S' t
  rm -rf "$out"; mkdir -p "$out"
  t=$({ time extract "$1" "$2"; } 2>&1 >/dev/null | tail -1)
  awk '{printf "%s %.3f\n", $1, $2 + $3}' <<<"$t"
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

printf '%-6s %-8s %10s %10s %10s\n' method tool median_s ours/tool cpu_s
for m in LZMA XZ; do
  archive="$work/lzma50-$m.zip"
  echo "# $archive ($(stat -c %s "$archive") bytes); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  declare -A times=() cpus=()
  for ((i = 0; i < runs; i++)); do
    for t in nqunzip 7zz; do
      read -r wall cpu <<<"$(run_tool "$t" "$archive")"
      times[$t]+="$wall "
      cpus[$t]+="$cpu "
    done
  done
  declare -A med=() cpu=()
  for t in nqunzip 7zz; do
    med[$t]=$(tr ' ' '\n' <<<"${times[$t]}" | grep . | median)
    cpu[$t]=$(tr ' ' '\n' <<<"${cpus[$t]}" | grep . | median)
    printf '%-6s %-8s %10.3f %10.2f %10.3f\n' "$m" "$t" "${med[$t]}" \
      "$(echo "${med[nqunzip]} / ${med[$t]}" | bc -l)" "${cpu[$t]}"
  done
  rm -rf "$out"; mkdir -p "$out"
  rss=$(/usr/bin/time -f %M "$nq" -q -o -d "$out" "$archive" 2>&1 >/dev/null | tail -1)
  printf 'PEAK_RSS %s %s KiB\n' "$m" "$rss"
  unset times cpus med cpu
done
echo "# load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$out"
