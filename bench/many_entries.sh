#!/usr/bin/env bash
# Listing, testing and extraction of archives of many small entries (100,000 and 1,000,000,
# stored and deflated, about 100 bytes each) by nqunzip and the peers, in one table: the median
# wall time, CPU time (user + system) and peak resident memory of each, with the machine's load
# average when the row was measured. Runs alternate between the tools (every other round in
# reverse order). The large-file and file-tree corpora of compare.sh get an extraction row too
# when they are there.
#
# Usage: bench/many_entries.sh [RUNS] [NQUNZIP] [BASELINE]
#   RUNS      runs per tool and row (default 3; the 1,000,000-entry extraction runs once)
#   NQUNZIP   the nqunzip binary (default: build-bench/tools/nqunzip/nqunzip, brought up to date)
#   BASELINE  another nqunzip binary (an earlier build), measured as nq-base
#
# The archives are made once, with Python's zipfile, in $NQ_BENCH_DIR (default
# /dev/shm/nq-bench). Extraction writes below $NQ_BENCH_OUT (default a folder in /var/tmp: a
# million files would take gigabytes of a memory-backed folder); NQ_BENCH_1M_EXTRACT=0 leaves
# out the extraction of the 1,000,000-entry archives.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
nq=${2:-build-bench/tools/nqunzip/nqunzip}
nq_base=${3:-}
work=${NQ_BENCH_DIR:-/dev/shm/nq-bench}
out=${NQ_BENCH_OUT:-/var/tmp/nq-bench-out.$$}
extract_1m=${NQ_BENCH_1M_EXTRACT:-1}
mkdir -p "$work"
trap 'rm -rf "$out"' EXIT

if [ $# -lt 2 ]; then
  [ -f build-bench/CMakeCache.txt ] ||
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DNQ_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench -j 2 --target nqunzip >/dev/null
fi
[ -x "$nq" ] || { echo "missing $nq" >&2; exit 2; }
for t in unzip 7zz bsdtar python3; do
  command -v "$t" >/dev/null || { echo "missing $t (apt-get install unzip 7zip libarchive-tools python3)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }

make_small() {  # entries method archive
  python3 - "$@" <<'EOF'
import sys, zipfile
count, method, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
kind = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(path + ".part", "w", kind) as z:
    for i in range(count):
        info = zipfile.ZipInfo("d%04d/f%07d.txt" % (i // 1000, i), (2020, 1, 1, 0, 0, 0))
        info.compress_type = kind
        z.writestr(info, ((b"line %d of small entry %d\n" % (i, i)) * 4)[:100])
EOF
  mv "$3.part" "$3"
}

archives=()
for n in 100000:100k 1000000:1m; do
  for m in stored deflated; do
    a="$work/small-${n#*:}-$m.zip"
    [ -f "$a" ] || { echo "making $(basename "$a") ..." >&2; make_small "${n%:*}" "$m" "$a"; }
    archives+=("$a")
  done
done
for a in large tree; do [ -f "$work/$a.zip" ] && archives+=("$work/$a.zip"); done

tools=(nqunzip nq-T1 unzip 7zz bsdtar)
[ -z "$nq_base" ] || tools=(nq-base "${tools[@]}")

run() {  # tool op archive  (the command; output thrown away)
  local tool=$1 op=$2 a=$3 bin=$nq threads=()
  case $tool in
    nq-T1) threads=(-T 1) ;;
    nq-base) bin=$nq_base ;;
  esac
  case $tool:$op in
    nq*:list) "$bin" "${threads[@]}" -l "$a" ;;
    nq*:test) "$bin" "${threads[@]}" -tq "$a" ;;
    nq*:extract) "$bin" "${threads[@]}" -q -o -d "$out" "$a" ;;
    unzip:list) unzip -l "$a" ;;
    unzip:test) unzip -tq "$a" ;;
    unzip:extract) unzip -q -o "$a" -d "$out" ;;
    7zz:list) 7zz l "$a" ;;
    7zz:test) 7zz t -bd "$a" ;;
    7zz:extract) 7zz x -y -bd -bso0 -bsp0 "-o$out" "$a" ;;
    # bsdtar has no test: it decodes every entry to nowhere instead.
    bsdtar:list) bsdtar -tvf "$a" ;;
    bsdtar:test) bsdtar -xOf "$a" ;;
    bsdtar:extract) bsdtar -xf "$a" -C "$out" ;;
  esac
}

measure() {  # tool op archive -> "wall cpu peak_kib"
  rm -rf "$out"; mkdir -p "$out"
  /usr/bin/time -f '%e %U %S %M' -o "$out.time" bash -c "$(declare -f run); nq='$nq' nq_base='$nq_base' out='$out' run \"\$@\" >/dev/null 2>&1" _ "$@" || true
  awk '{printf "%s %.3f %s\n", $1, $2 + $3, $4}' "$out.time"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

printf '%-26s %-8s %-8s %8s %8s %9s %10s  %s\n' archive op tool wall_s cpu_s rss_MiB ours/tool load
for a in "${archives[@]}"; do
  for op in list test extract; do
    case $(basename "$a"):$op in
      large.zip:list | large.zip:test | tree.zip:list | tree.zip:test) continue ;;
      *1m-*:extract) [ "$extract_1m" = 1 ] || continue; r=1 ;;
      *) r=$runs ;;
    esac
    declare -A walls=() cpus=() rsss=()
    load=$(cut -d' ' -f1 /proc/loadavg)
    for ((i = 0; i < r; i++)); do
      for ((k = 0; k < ${#tools[@]}; k++)); do
        t=${tools[i % 2 ? ${#tools[@]} - 1 - k : k]}
        read -r w c m <<<"$(measure "$t" "$op" "$a")"
        walls[$t]+="$w "; cpus[$t]+="$c "; rsss[$t]+="$m "
      done
    done
    declare -A mw=() mc=() mr=()
    for t in "${tools[@]}"; do
      mw[$t]=$(tr ' ' '\n' <<<"${walls[$t]}" | grep . | median)
      mc[$t]=$(tr ' ' '\n' <<<"${cpus[$t]}" | grep . | median)
      mr[$t]=$(tr ' ' '\n' <<<"${rsss[$t]}" | grep . | median)
    done
    for t in "${tools[@]}"; do
      awk -v a="$(basename "$a")" -v op="$op" -v t="$t" -v w="${mw[$t]}" -v c="${mc[$t]}" -v m="${mr[$t]}" \
        -v ours="${mw[nqunzip]}" -v load="$load" 'BEGIN {
          printf "%-26s %-8s %-8s %8.3f %8.3f %9.1f %10.2f  %s\n", a, op, t, w, c, m / 1024, ours / (w > 0 ? w : 0.005), load }' 
    done
    unset walls cpus rsss mw mc mr
  done
done
