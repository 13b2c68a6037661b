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

# Runs each tool RUNS times on ARCHIVE, the tools alternating, and leaves the medians in the
# global associative arrays med[tool] (wall seconds) and cpu[tool] (user + system seconds);
# cpu_runs[tool] keeps every run's CPU seconds in round order, for comparisons round by round.
# Every other round runs the tools in reverse order, so that no tool always follows the same one.
time_tools() {  # archive runs tool...
  local archive=$1 runs=$2 i k t wall c
  shift 2
  local tools=("$@")
  local -A times=() cpus=()
  for ((i = 0; i < runs; i++)); do
    for ((k = 0; k < ${#tools[@]}; k++)); do
      t=${tools[i % 2 ? ${#tools[@]} - 1 - k : k]}
      read -r wall c <<<"$(run_tool "$t" "$archive")"
      times[$t]+="$wall "
      cpus[$t]+="$c "
    done
  done
  declare -gA med=() cpu=() cpu_runs=()
  for t in "$@"; do
    cpu_runs[$t]=${cpus[$t]}
    med[$t]=$(tr ' ' '\n' <<<"${times[$t]}" | grep . | median)
    cpu[$t]=$(tr ' ' '\n' <<<"${cpus[$t]}" | grep . | median)
  done
}

# The median over the rounds of one tool's CPU time over another's, from cpu_runs: the tools
# of a round run one after the other, so this ratio moves less with the machine's load than
# the ratio of the two medians.
cpu_ratio() {  # tool reference
  paste <(tr ' ' '\n' <<<"${cpu_runs[$1]}" | grep .) <(tr ' ' '\n' <<<"${cpu_runs[$2]}" | grep .) |
    awk '{print $1 / $2}' | median
}
