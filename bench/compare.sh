#!/usr/bin/env bash
# Whole-process extraction times of nqunzip against Info-ZIP unzip, 7-Zip and bsdtar, on the
# same archives, writing into a memory-backed folder. Runs alternate between the tools and the
# table shows medians.
#
# Usage: bench/compare.sh [RUNS] [NQUNZIP] [BASELINE]
#   RUNS      runs per tool and corpus (default 5)
#   NQUNZIP   the nqunzip binary (default: build-bench/tools/nqunzip/nqunzip, brought up to date
#             with the sources first)
#   BASELINE  another nqunzip binary (an earlier build) timed in the same rounds as nq-base,
#             run with its own defaults; a CPU line then compares nqunzip with it too
#
# nqunzip runs with its default threads (one per core); nq-T1 is the same binary with -T 1.
# RATIO lines give nqunzip's median over the fastest peer's, for both corpora.
#
# Besides the median wall times the table gives the median CPU time (user + system) of each tool:
# on a shared machine the wall times move with the load, the CPU times much less. The load
# average is printed before each corpus. CPU lines compare nqunzip with -T 1 both ways: as the
# ratio of their medians, and as the median of each round's ratio (the two run one after the
# other, so a spell of load that slows a whole round cancels out).
#
# Corpora (made once, in $NQ_BENCH_DIR, default /dev/shm/nq-bench):
#   large.zip  one ~70 MB file of executables and headers, zip -6
#   tree.zip   ~13,000 files (~280 MB) of the system's headers, libraries and docs, zip -6
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
nq=${2:-build-bench/tools/nqunzip/nqunzip}
nq_base=${3:-}
work=${NQ_BENCH_DIR:-/dev/shm/nq-bench}
mkdir -p "$work"

if [ $# -lt 2 ]; then
  [ -f build-bench/CMakeCache.txt ] ||
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DNQ_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench -j 2 --target nqunzip >/dev/null
fi
[ -x "$nq" ] || { echo "missing $nq" >&2; exit 2; }
for t in unzip 7zz bsdtar zip; do
  command -v "$t" >/dev/null || { echo "missing $t (apt-get install unzip 7zip libarchive-tools zip)" >&2; exit 2; }
done

make_large() {
  local src="$work/large-src"
  rm -rf "$src"; mkdir -p "$src"
  # Executables first, then headers, until about 70 MB.
  { find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +100k 2>/dev/null | sort
    find /usr/include -type f 2>/dev/null | sort; } |
    while read -r f; do cat "$f" || true; done 2>/dev/null | head -c 70000000 >"$src/large.bin" || true
  (cd "$src" && zip -q -6 "$work/large.zip" large.bin)
  rm -rf "$src"
}

make_tree() {
  local list="$work/tree.list"
  # Up to ~13,000 regular files, ~280 MB, from folders every Debian machine has.
  { find /usr/include /usr/share/doc /usr/lib/x86_64-linux-gnu /usr/share/locale /usr/lib/python3* \
         -type f -size -20M -printf '%s %p\n' 2>/dev/null || true; } | sort -k2 |
    awk -v max=280000000 -v n=13000 '{ if (total + $1 > max || count >= n) next
                                       total += $1; count++; print substr($0, index($0, " ") + 1) }' >"$list"
  (cd / && sed 's|^/||' "$list" | zip -q -6 -@ "$work/tree.zip")
  rm -f "$list"
}

[ -f "$work/large.zip" ] || { echo "making large.zip ..."; make_large; }
[ -f "$work/tree.zip" ] || { echo "making tree.zip (a few minutes) ..."; make_tree; }

out=${NQ_BENCH_OUT:-$work/out}  # a scratch folder of its own when several people measure
source bench/timing.sh

tools=(nqunzip nq-T1 unzip 7zz bsdtar)
[ -z "$nq_base" ] || tools=(nq-base "${tools[@]}")
# Ends a CPU line: the reference's CPU, and nqunzip's over it as the ratio of the medians and
# round by round.
cpu_over() {  # reference label
  printf '%s %.3f s (%+.0f %%; round by round %+.0f %%)\n' "$2" "${cpu[$1]}" \
    "$(echo "(${cpu[nqunzip]} / ${cpu[$1]} - 1) * 100" | bc -l)" "$(echo "($(cpu_ratio nqunzip "$1") - 1) * 100" | bc -l)"
}

printf '%-10s %-9s %10s %10s %10s\n' corpus tool median_s ours/tool cpu_s
for corpus in large tree; do
  archive="$work/$corpus.zip"
  echo "# load average before $corpus: $(cut -d' ' -f1-3 /proc/loadavg)"
  time_tools "$archive" "$runs" "${tools[@]}"
  fastest=""
  for t in "${tools[@]}"; do
    printf '%-10s %-9s %10.3f %10.2f %10.3f\n' "$corpus" "$t" "${med[$t]}" \
      "$(echo "${med[nqunzip]} / ${med[$t]}" | bc -l)" "${cpu[$t]}"
    if [[ $t != nq* ]] && { [ -z "$fastest" ] || (( $(echo "${med[$t]} < ${med[$fastest]}" | bc) )); }; then
      fastest=$t
    fi
  done
  printf 'RATIO %s %.2f (fastest peer: %s; -T 1: %.2f)\n' "$corpus" "$(echo "${med[nqunzip]} / ${med[$fastest]}" | bc -l)" \
    "$fastest" "$(echo "${med[nq-T1]} / ${med[$fastest]}" | bc -l)"
  printf 'CPU %s nqunzip %.3f s, ' "$corpus" "${cpu[nqunzip]}"
  cpu_over nq-T1 "-T 1"
  [ -z "$nq_base" ] || { printf 'CPU %s nqunzip over ' "$corpus"; cpu_over nq-base nq-base; }
done
# Peak resident memory of our extraction of each corpus.
for corpus in large tree; do
  for threads in "" "-T 1"; do
    rm -rf "$out"; mkdir -p "$out"
    # shellcheck disable=SC2086
    rss=$(/usr/bin/time -f %M "$nq" $threads -q -o -d "$out" "$work/$corpus.zip" 2>&1 >/dev/null | tail -1)
    printf 'PEAK_RSS %s %s KiB%s\n' "$corpus" "$rss" "${threads:+ ($threads)}"
  done
done
rm -rf "$out"
