#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each in turn for SECONDS (default 60) at the lowest CPU priority.
#   fuzz/run.sh [SECONDS] [TARGET...]
# Corpora grow in fuzz/corpus-<target>/ (seeded from the shared fixtures, never committed);
# a crash leaves its input in fuzz/artifacts/<target>/. Once the fault is fixed, copy that input
# into fuzz/regressions/<target>/, where the fuzz_replay tests replay it in every build.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${NQ_FUZZ_BUILD:-build-fuzz}
fixtures=${NQ_FIXTURES_DIR:-../shared/fixtures}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  read -r -a targets <<<"$(sed -n '/^set(NQ_FUZZ_TARGETS/,/)/p' fuzz/targets.cmake |
                           sed 's/set(NQ_FUZZ_TARGETS//' | tr -d ')' | tr '\n' ' ')"
fi

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null || exit 2
cmake --build "$build" -j2 $(printf -- '--target fuzz_%s ' "${targets[@]}") >/dev/null || exit 2
[ -d "$fixtures" ] && python3 fuzz/make_corpus.py "$fixtures" fuzz

max_len() {
  case $1 in
    identify|locate_directory|unzip) echo 100000 ;;
    read_extra|masks) echo 4096 ;;
    *) echo 65536 ;;
  esac
}

failed=0
summary=()
for t in "${targets[@]}"; do
  mkdir -p "fuzz/corpus-$t" "fuzz/artifacts/$t"
  log="fuzz/artifacts/$t/last_run.log"
  echo "=== $t (${seconds}s)"
  inputs=("fuzz/corpus-$t")  # the first folder is the one the fuzzer adds to
  for d in "fuzz/seeds/$t" "fuzz/regressions/$t"; do [ -d "$d" ] && inputs+=("$d"); done
  nice -n 19 "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="fuzz/artifacts/$t/" \
    "${inputs[@]}" >"$log" 2>&1
  rc=$?
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  if [ $rc -ne 0 ]; then
    failed=1
    summary+=("$t: FINDING (exit $rc) - see $log and fuzz/artifacts/$t/")
    grep -E 'ERROR|SUMMARY|fuzz check failed' "$log" | head -5
  else
    summary+=("$t: ${execs:-?} executions, cov ${cov:-?}, ft ${ft:-?}")
  fi
done
echo "=== summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit $failed
