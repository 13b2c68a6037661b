#!/bin/bash
# hostile_names_cli.sh NQUNZIP FIXTURES_DIR SCRATCH_DIR: names, messages and conventions of
# nqunzip with small crafted archives.
set -u
N=$1
FIX=$2/zip
T=$3
rm -rf "$T" && mkdir -p "$T"
fails=0
expect() {
  local want=$1 what=$2
  shift 2
  "$@" >"$T/stdout" 2>"$T/stderr" </dev/null
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"; sed 's/^/  stderr: /' "$T/stderr"
    fails=$((fails + 1))
  else
    echo "ok: $what"
  fi
}
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fails=$((fails + 1)); fi
}
python3 "$(dirname "$0")/make_hostile_archives.py" "$T" || exit 1
cd "$T" || exit 1

expect 0 "--version" "$N" --version
check "--version names the program" grep -q "^nqunzip [0-9]" stdout
expect 0 "-h after other arguments" "$N" -l x.zip -h
check "-h prints the usage" grep -q "^usage: nqunzip" stdout

expect 0 "local name differs: extracted" "$N" -d mism name_mismatch.zip
check "written under the central name only" test "$(cd mism && find . -type f)" = "./readme.txt"
check "the local name is reported" grep -q 'readme.txt: warning: local name "setup.exe" differs' stderr
expect 11 "-x on the central name: nothing left" "$N" -q -d mism2 name_mismatch.zip -x "*.txt"
check "nothing written" test ! -e mism2

expect 1 "nameless entries fail" "$N" -d nameless nameless.zip
check "each nameless entry is reported" test "$(grep -c 'Entry has no name' stderr)" = 2
check "the named entry is written" test -f nameless/b.txt

expect 0 "folder attribute on data" "$N" -d dattr dir_attr_data.zip
check "the data is written as a file" test "$(cat dattr/notes)" = kept

esc=$(printf '\033')
cr=$(printf '\r')
for mode in -l -t; do
  expect 0 "control characters in $mode" "$N" $mode control_names.zip
  check "$mode prints no raw escape or CR" test "$(grep -c "[$esc$cr]" stdout)" = 0
  check "$mode shows them escaped" grep -qF '^[]0;owned^Gtitle.txt' stdout
done
expect 0 "control characters on extraction" "$N" -d ctl control_names.zip
check "extraction prints no raw escape" test "$(cat stdout stderr | grep -c "[$esc$cr]")" = 0

expect 2 "a bad block" "$N" -t bad_block.zip
check "its failure is printed once" test "$(grep -c 'bad.txt: Bad block' stderr)" = 1
check "and nothing else about it" test "$(grep -c 'bad.txt' stderr)" = 1

expect 1 "an empty archive: a warning" "$N" -t empty.zip
check "that says so" grep -q "zipfile is empty" stdout
check "an empty archive is not called damaged" test "$(cat stdout stderr | grep -c 'central directory')" = 0

if [ -f "$FIX/infozip_crypt.zip" ]; then
  expect 1 "a wrong password" "$N" -t -P nope "$FIX/infozip_crypt.zip"
  check "it is called wrong" grep -q "App.bin: incorrect password" stderr
  cp "$FIX/infozip_split.zip" "$FIX/infozip_split.z01" .
  expect 1 "a missing volume" "$N" -t infozip_split.zip
  check "the volume is named as typed and missing" grep -q "^nqunzip: infozip_split.z02: Volume is missing" stderr
  check "nothing in Windows form" test "$(grep -c '\\' stderr)" = 0
  if command -v script >/dev/null; then
    # On a terminal the password is asked for and not echoed.
    (sleep 2; printf 'correct horse battery staple\n') | script -qec "'$N' -t '$FIX/infozip_crypt.zip'" /dev/null >tty.out 2>&1
    check "a terminal is asked for the password" grep -q "password:" tty.out
    check "the password is not echoed" test "$(grep -c 'battery' tty.out)" = 0
    check "the asked password opens the entries" grep -q "No errors detected" tty.out
  fi
fi

echo "$fails failure(s)"
exit $((fails > 0))
