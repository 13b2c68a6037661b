#!/usr/bin/env bash
# Whole-process extraction of compressed tar archives: nqunzip against bsdtar and GNU tar (with
# the stream's own program, as tar runs it), into a memory-backed folder. Runs alternate between
# the tools, round after round; the table gives each tool's median wall and CPU (user + system)
# time per archive, and the load average is printed before each archive. The outputs are
# compared once per archive.
#
#   bench/kinds_compare.sh [RUNS] [NQUNZIP]
#     RUNS     rounds (default 5)
#     NQUNZIP  the nqunzip binary (default build-native/tools/nqunzip/nqunzip)
#   environment: NQ_BENCH_DIR (default /dev/shm/nq-kinds)
#
# Corpus (made once): ~60 MB of the system's headers and documentation in one tar, compressed
# with gzip -6, xz -6 and zstd -3.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
nq=${2:-build-native/tools/nqunzip/nqunzip}
work=${NQ_BENCH_DIR:-/dev/shm/nq-kinds}
mkdir -p "$work"
[ -x "$nq" ] || { echo "missing $nq" >&2; exit 2; }
for t in bsdtar tar gzip xz zstd; do
  command -v "$t" >/dev/null || { echo "missing $t" >&2; exit 2; }
done

if [ ! -f "$work/corpus.tar" ]; then
  { find /usr/include /usr/share/doc -type f -size -5M -printf '%s %p\n' 2>/dev/null || true; } | sort -k2 |
    awk -v max=60000000 '{ if (total + $1 > max) next; total += $1; print substr($0, index($0, " ") + 1) }' \
      >"$work/corpus.list"
  tar -cf "$work/corpus.tar" -T "$work/corpus.list" 2>/dev/null || true
fi
[ -f "$work/corpus.tar.gz" ] || gzip -6 -c "$work/corpus.tar" >"$work/corpus.tar.gz"
[ -f "$work/corpus.tar.xz" ] || xz -6 -T1 -c "$work/corpus.tar" >"$work/corpus.tar.xz"
[ -f "$work/corpus.tar.zst" ] || zstd -q -3 -c "$work/corpus.tar" >"$work/corpus.tar.zst"

extract() {  # tool archive folder
  case $1 in
    bsdtar) bsdtar -xf "$2" -C "$3" ;;
    gnutar)
      case $2 in
        *.gz) tar -xzf "$2" -C "$3" ;;
        *.xz) tar -xJf "$2" -C "$3" ;;
        *.zst) tar --zstd -xf "$2" -C "$3" ;;
      esac ;;
    nqunzip) "$nq" -o -qq -d "$3" "$2" ;;
  esac
}

contents() { (cd "$1" && find . -type f -exec sha256sum {} + | awk '{print $1}' | sort | sha256sum); }

tools=(nqunzip bsdtar gnutar)
printf '%-16s %-8s %10s %10s\n' archive tool "wall ms" "cpu ms"
for archive in corpus.tar.gz corpus.tar.xz corpus.tar.zst; do
  echo "# load: $(cut -d' ' -f1-3 /proc/loadavg)"
  declare -A walls=() cpus=()
  reference=""
  for tool in "${tools[@]}"; do
    rm -rf "$work/out-$tool" && mkdir -p "$work/out-$tool"
    extract "$tool" "$work/$archive" "$work/out-$tool"
    sum=$(contents "$work/out-$tool")
    [ -z "$reference" ] && reference=$sum
    [ "$sum" = "$reference" ] || echo "  ! $tool extracts other contents from $archive"
  done
  for ((round = 0; round < runs; round++)); do
    for tool in "${tools[@]}"; do
      rm -rf "$work/out-$tool" && mkdir -p "$work/out-$tool"
      TIMEFORMAT='%R %U %S'
      t=$( { time extract "$tool" "$work/$archive" "$work/out-$tool" ; } 2>&1 )
      read -r wall user sys <<<"$t"
      walls[$tool]+="$wall "
      cpus[$tool]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') "
    done
  done
  median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) * 1000 }'; }
  for tool in "${tools[@]}"; do
    printf '%-16s %-8s %10.0f %10.0f\n' "$archive" "$tool" "$(echo "${walls[$tool]}" | median)" "$(echo "${cpus[$tool]}" | median)"
  done
  unset walls cpus
done
rm -rf "$work"/out-*
