#!/usr/bin/env bash
# Usage: nqstore_cli_test.sh NQSTORE WORKDIR DAMAGE_RUNS [EMULATOR...]
set -u
nqstore=$1 work=$2 damage_runs=$3
shift 3
run=("$@" "$nqstore")
# A sanitizer report must not look like an ordinary failure (exit 1).
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86
export UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:abort_on_error=1

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
hex() { od -An -v -tx1 "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
# Runs nqstore; the status must be one of the allowed ones.
expect_status() {
  local allowed=$1; shift
  timeout 60 "${run[@]}" "$@" >out.txt 2>err.txt
  local status=$?
  [[ " $allowed " == *" $status "* ]] || fail "nqstore $* gave status $status: $(cat err.txt)"
}

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# The six bytes "aaaaab" pack to the documented data.
printf 'aaaaab' > a.txt
expect_status 0 pack a.sfp a.txt
want="53 46 50 31 01 00 00 00 05 00 00 00 61 2e 74 78 74 0c 00 00 00 06 00 00 00 06 00 00 00 00 61 04 62"
[ "$(hex a.sfp)" == "$want" ] || fail "container of aaaaab: $(hex a.sfp)"

# Inputs: text, runs, every byte value with runs (list mode), an empty file.
seq 1 30 > text.txt
{ yes 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' | head -c 700; printf 'zzzz'; } > runs.txt
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done > all.bin
printf '\001\001\001\001\001\001\001\001' >> all.bin
: > empty.bin
files=(text.txt runs.txt all.bin empty.bin)

expect_status 0 pack c.sfp "${files[@]}"
expect_status 0 frame c.dfm "${files[@]}"
expect_status 0 list c.sfp
cp out.txt list-plain.txt
expect_status 0 list c.dfm
cmp -s out.txt list-plain.txt || fail "listing the framed property differs"
grep -q "^all.bin	264	" list-plain.txt || fail "list: $(cat list-plain.txt)"
expect_status 0 list -v c.sfp
grep -q "list mode" out.txt || fail "list -v shows no list-mode block: $(cat out.txt)"

for container in c.sfp c.dfm; do
  rm -rf out && expect_status 0 unpack "$container" out
  for f in "${files[@]}"; do cmp -s "$f" "out/$f" || fail "unpack $container: $f differs"; done
done
expect_status 0 extract c.dfm runs.txt deep/er/copy.txt
cmp -s runs.txt deep/er/copy.txt || fail "extract gave other bytes"

expect_status 1 extract c.sfp RUNS.TXT x      # names match case-sensitively
expect_status 1 list missing.sfp
expect_status 1 pack x.sfp missing.txt
expect_status 2 list
expect_status 2 frobnicate x
head -c 20 c.dfm > cut.dfm && expect_status 1 list cut.dfm

# Damaged containers: truncations and single-byte changes end with 0 or 1, never a crash.
# (The storage tests go through every position in-process; this checks the tool's own paths.)
if [ "$damage_runs" = 1 ]; then
  size=$(stat -c %s c.sfp)
  for ((n = 0; n < size; n += (n < 60 ? 1 : 9))); do
    head -c "$n" c.sfp > d.sfp
    expect_status 1 list d.sfp
    expect_status 1 unpack d.sfp dout
  done
  for ((pos = 0; pos < size; pos += (pos < 60 ? 1 : 9))); do
    for value in '\377' '\200'; do
      cp c.sfp d.sfp
      printf "$value" | dd of=d.sfp bs=1 seek="$pos" conv=notrunc status=none
      expect_status "0 1" list -v d.sfp
      expect_status "0 1" unpack d.sfp dout
    done
  done
fi

[ "$failures" -eq 0 ] && echo "nqstore: all checks passed"
exit $((failures > 0))
