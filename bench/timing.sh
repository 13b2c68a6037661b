# Shared by the comparison scripts (sourced): one timed extraction per call, and the median.
# The caller sets $nq (our binary) and $out (a scratch folder that each run empties); the tool
# nq-T1 is our binary on one thread, nq-base another build of it ($nq_base) to compare with.

extract() {  # tool archive
  case $1 in
    nqunzip) "$nq" -q -o -d "$out" "$2" >/dev/null ;;
    nq-T1) "$nq" -T 1 -q -o -d "$out" "$2" >/dev/null ;;
    nq-base) "$nq_base" -q -o -d "$out" "$2" >/dev/null ;;
    unzip) unzip -q -o "$2" -d "$out" >/dev/null ;;
    7zz) 7zz x -y -bd -bso0 -bsp0 "-o$out" "$2" >/dev/null ;;
    bsdtar) bsdtar -xf "$2" -C "$out" ;;
  esac
}

run_tool() {  # tool archive -> "wall_seconds cpu_seconds"
  local TIMEFORMAT='%3R %3U %3S' t
  rm -rf "$out"; mkdir -p "$out"
  t=$({ time extract "$1" "$2"; } 2>&1 >/dev/null | tail -1)
  awk '{printf "%s %.3f\n", $1, $2 + $3}' <<<"$t"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
