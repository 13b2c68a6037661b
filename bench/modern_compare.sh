#!/usr/bin/env bash
# Whole-process extraction times of nqunzip against Info-ZIP unzip (bzip2 only: it reads no LZMA
# or xz) and 7-Zip on archives of the newer methods, writing into a memory-backed folder. Runs alternate between the tools; the
# table shows the median wall time and the median CPU time (user + system) of each tool: 7-Zip
# may decode with several threads, so its CPU time can exceed its wall time. The load average is
# printed before each corpus, the peak resident memory of our extraction after the table.
#
# Usage: bench/modern_compare.sh [RUNS] [NQUNZIP]
#   RUNS     runs per tool and corpus (default 5)
#   NQUNZIP  the nqunzip binary (default: build-bench/tools/nqunzip/nqunzip, brought up to date
#            with the sources first)
#
# Corpora (made once, at run time, from files of this machine, in $NQ_BENCH_DIR, default
# /dev/shm/nq-bench; never committed):
#   bzip2.zip, lzma.zip, xz.zip  one 50 MB file (executables, libraries and headers), written by
#                                7zz -mm=BZip2, -mm=LZMA and -mm=XZ
#   ppmd.zip, ppmd-o6.zip        the same file written by 7zz -mm=PPMd (its defaults: order 8,
#                                16 MB) and -mm=PPMd:o=6:mem=16m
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
for t in unzip 7zz; do
  command -v "$t" >/dev/null || { echo "missing $t (apt-get install unzip 7zip)" >&2; exit 2; }
done

make_source() {  # -> $work/modern-src/data.bin, 50 MB
  local src="$work/modern-src"
  rm -rf "$src"; mkdir -p "$src"
  { find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +100k 2>/dev/null | sort
    find /usr/include -type f 2>/dev/null | sort; } |
    xargs -d '\n' cat 2>/dev/null | head -c 50000000 >"$src/data.bin" || true
}
corpora=(bzip2 lzma xz ppmd ppmd-o6)
declare -A method=([bzip2]=BZip2 [lzma]=LZMA [xz]=XZ [ppmd]=PPMd [ppmd-o6]=PPMd:o=6:mem=16m)
for corpus in "${corpora[@]}"; do
  [ -f "$work/$corpus.zip" ] && continue
  echo "making $corpus.zip ..."
  [ -f "$work/modern-src/data.bin" ] || make_source
  (cd "$work/modern-src" && 7zz a -bd -bso0 -bsp0 "-mm=${method[$corpus]}" "$work/$corpus.zip" data.bin)
done
rm -rf "$work/modern-src"

out="$work/out"
source bench/timing.sh

printf '%-8s %-9s %10s %10s %10s\n' corpus tool wall_s ours/tool cpu_s
for corpus in "${corpora[@]}"; do
  archive="$work/$corpus.zip"
  tools=(nqunzip 7zz)
  [ "$corpus" = bzip2 ] && tools=(nqunzip unzip 7zz)
  echo "# load average before $corpus: $(cut -d' ' -f1-3 /proc/loadavg)"
  time_tools "$archive" "$runs" "${tools[@]}"
  for t in "${tools[@]}"; do
    printf '%-8s %-9s %10.3f %10.2f %10.3f\n' "$corpus" "$t" "${med[$t]}" \
      "$(echo "${med[nqunzip]} / ${med[$t]}" | bc -l)" "${cpu[$t]}"
  done
done
for corpus in "${corpora[@]}"; do
  rm -rf "$out"; mkdir -p "$out"
  rss=$(/usr/bin/time -f %M "$nq" -q -o -d "$out" "$work/$corpus.zip" 2>&1 >/dev/null | tail -1)
  printf 'PEAK_RSS %s %s KiB\n' "$corpus" "$rss"
done
rm -rf "$out"
