#!/bin/bash
# other_kinds_tests.sh NQUNZIP FIXTURES_DIR SCRATCH_DIR
# TAR in each format GNU tar writes, alone and inside gzip, compress, bzip2, xz, zstd and lzip,
# and single compressed files, all made here: nqunzip must open each by what it is (never by
# its name), list, test, pipe and extract it as tar and bsdtar do, keep masks and exclusions,
# refuse damage where the peers do, and name a kind it cannot read yet.
set -u
N=$1
F=$2
T=$3
command -v tar >/dev/null || { echo "tar not installed: skipped"; exit 0; }
rm -rf "$T" && mkdir -p "$T/src/tree/sub" "$T/src/tree/empty"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

seq 1 200000 >"$T/src/tree/sub/numbers.txt"
printf 'alpha\n' >"$T/src/tree/a.txt"
head -c 100000 /dev/urandom >"$T/src/tree/noise.bin"
chmod 751 "$T/src/tree/a.txt"
ln -s a.txt "$T/src/tree/link"
long="$T/src/tree/$(printf 'd%.0s' {1..70})/$(printf 'n%.0s' {1..90}).txt"
mkdir -p "$(dirname "$long")" && echo long >"$long"
touch -d @1234567890 "$T/src/tree/a.txt"

# Every archive is named .bin: identification alone opens it.
archives=()
for format in v7 ustar gnu posix; do
  [ "$format" = v7 ] && exclude=(--exclude='dddd*') || exclude=()
  (cd "$T/src" && tar --format=$format "${exclude[@]}" -cf "$T/$format.tar.bin" tree) && archives+=("$format.tar.bin")
done
for z in gzip compress bzip2 xz zstd lzip; do
  command -v $z >/dev/null || { echo "$z not installed: skipped"; continue; }
  (cd "$T/src" && tar -cf - tree | $z -c >"$T/tar-$z.bin") && archives+=("tar-$z.bin")
done

for a in "${archives[@]}"; do
  rm -rf "$T/out" && mkdir "$T/out"
  if ! "$N" -q -d "$T/out" "$T/$a" >"$T/log" 2>&1; then fail "$a: extract"; sed 's/^/  /' "$T/log"; continue; fi
  case $a in v7*) rm -rf "$T/cmp" && cp -a "$T/src" "$T/cmp" && rm -rf "$T/cmp/tree/dddd"* ;; *) rm -rf "$T/cmp" && cp -a "$T/src" "$T/cmp" ;; esac
  if ! diff -r --no-dereference "$T/cmp" "$T/out" >"$T/diff" 2>&1; then fail "$a: contents differ"; sed 's/^/  /' "$T/diff" | head; fi
  [ "$(stat -c %a "$T/out/tree/a.txt")" = 751 ] || fail "$a: mode"
  [ "$(stat -c %Y "$T/out/tree/a.txt")" = 1234567890 ] || fail "$a: time"
  [ -L "$T/out/tree/link" ] || fail "$a: symbolic link"
  [ -d "$T/out/tree/empty" ] || fail "$a: empty folder"
  "$N" -tq "$T/$a" >/dev/null 2>&1 || fail "$a: test"
  "$N" -l "$T/$a" | grep -q 'tree/sub/numbers.txt' || fail "$a: list"
  [ "$("$N" -l --json "$T/$a" | grep -c '"name"')" -ge 6 ] || fail "$a: json"
  cmp -s <("$N" -p "$T/$a" tree/sub/numbers.txt) "$T/src/tree/sub/numbers.txt" || fail "$a: pipe"
  rm -rf "$T/out" && mkdir "$T/out"
  "$N" -q -d "$T/out" "$T/$a" '*.txt' -x '*/sub/*' >/dev/null 2>&1
  { [ -f "$T/out/tree/a.txt" ] && [ ! -e "$T/out/tree/sub/numbers.txt" ] && [ ! -e "$T/out/tree/noise.bin" ]; } || fail "$a: masks"
  echo "ok: $a"
done

# Single compressed files: the stored name, else the archive's name without its ending.
for z in gzip bzip2 xz zstd lzip compress; do
  command -v $z >/dev/null || continue
  $z -c "$T/src/tree/sub/numbers.txt" >"$T/numbers.txt.$z"
  rm -rf "$T/out" && mkdir "$T/out"
  "$N" -q -d "$T/out" "$T/numbers.txt.$z" >"$T/log" 2>&1 || { fail "$z file"; sed 's/^/  /' "$T/log"; }
  if [ "$(ls "$T/out" | wc -l)" != 1 ] || ! cmp -s "$T/out/"* "$T/src/tree/sub/numbers.txt"; then fail "$z file: contents"; fi
  cmp -s <("$N" -p "$T/numbers.txt.$z") "$T/src/tree/sub/numbers.txt" || fail "$z file: pipe"
done
[ -f "$T/out/numbers.txt.compress" ] || true

# Damage: nqunzip fails where tar and bsdtar fail.
if command -v gzip >/dev/null; then
  cp "$T/tar-gzip.bin" "$T/cut.bin" && truncate -s $(( $(stat -c %s "$T/tar-gzip.bin") / 2 )) "$T/cut.bin"
  python3 - "$T/tar-gzip.bin" "$T/flipped.bin" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
for i in range(len(b) // 2, len(b) // 2 + 32): b[i] ^= 0x5A
open(sys.argv[2], 'wb').write(b)
PY
  for bad in cut.bin flipped.bin; do
    rm -rf "$T/out" && mkdir "$T/out"
    if "$N" -q -d "$T/out" "$T/$bad" >/dev/null 2>&1; then
      tar -tzf "$T/$bad" >/dev/null 2>&1 && echo "ok: $bad (tar accepts it too)" || fail "$bad: exit 0"
    else
      echo "ok: $bad refused"
    fi
    "$N" -tq "$T/$bad" >/dev/null 2>&1 && ! tar -tzf "$T/$bad" >/dev/null 2>&1 && fail "$bad: test says OK"
  done
fi

# The kinds' own readers behind the same front end: each sample tests clean and extracts what a
# peer extracts from it.
for kind in ARJ020B.ARJ LH5.LZH GCAB16.CAB ARC601.ARC; do
  [ -f "$F/kinds/$kind" ] || continue
  "$N" -tq "$F/kinds/$kind" >"$T/log" 2>&1 || { fail "$kind: test"; sed 's/^/  /' "$T/log"; }
  rm -rf "$T/ours" "$T/peer" && mkdir -p "$T/ours" "$T/peer"
  "$N" -qo "$F/kinds/$kind" -d "$T/ours" >"$T/log" 2>&1 || { fail "$kind: extract"; sed 's/^/  /' "$T/log"; }
  case $kind in
    *.ARC) command -v nomarch >/dev/null && (cd "$T/peer" && nomarch "$F/kinds/$kind" >/dev/null 2>&1) ;;
    *) command -v 7zz >/dev/null && 7zz x -y -o"$T/peer" "$F/kinds/$kind" >/dev/null 2>&1 ;;
  esac
  if [ -n "$(ls -A "$T/peer")" ]; then
    # nomarch writes DOS names in lower case.
    for f in "$T/ours"/*; do
      name=$(basename "$f")
      peer="$T/peer/$name"
      [ -e "$peer" ] || peer="$T/peer/$(tr 'A-Z' 'a-z' <<<"$name")"
      cmp -s "$f" "$peer" || fail "$kind: $name differs from the peer's extraction"
    done
  fi
done
if [ -f "$F/kinds/PAK100.PAK" ]; then
  "$N" -tq "$F/kinds/PAK100.PAK" >"$T/log" 2>&1 && fail "PAK: crushed entries tested OK"
  grep -q 'crushed' "$T/log" || { fail "PAK: the method is not named"; sed 's/^/  /' "$T/log"; }
fi

# A kind that is identified but not read is named, never "not a ZIP archive".
if [ -f "$F/kinds/RAR250.RAR" ]; then
  "$N" -l "$F/kinds/RAR250.RAR" >"$T/log" 2>&1 && fail "RAR: exit 0"
  grep -q 'RAR archives are not supported yet' "$T/log" || { fail "RAR: message"; sed 's/^/  /' "$T/log"; }
  grep -q 'not a ZIP' "$T/log" && fail "RAR: said not a ZIP archive"
fi

[ $fails -eq 0 ] && echo "all passed" || echo "$fails failed"
[ $fails -eq 0 ]
